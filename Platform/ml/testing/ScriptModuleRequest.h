#pragma once

#include "Platform/ml/testing/ScriptModelWriter.h"

#include <filesystem>
#include <map>
#include <string>

namespace Platform::ml {

// What ScriptModelWriter asks of the TorchScript compiler it loads the first
// time a program writes a model (ml/testing/ScriptModule.cpp): the test and
// benchmark programs of the code that uses models link no libtorch, whose
// some 290 libraries cost each start most of a second, also the many starts
// that write no model.
struct ScriptModuleRequest {
    const std::filesystem::path& compiledModelFolder;
    const std::string& source;
    const std::map<std::string, ScriptModelWriter::FloatTensor>& buffers;
    const std::map<std::string, ScriptModelWriter::FloatTensor>& quantisedProducts;
};

// The library's one function, by this name: compiles the request's source
// and saves "model.pt" into its folder, which exists; leaves `failure`
// empty, or says why it did not.
using WriteScriptModule = void (*)(const ScriptModuleRequest& request, std::string& failure);
inline constexpr const char* writeScriptModuleName = "corvaleWriteScriptModule";

} // namespace Platform::ml
