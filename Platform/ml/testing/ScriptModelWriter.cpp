/*
 * Writes a model folder in three steps. It creates the directory, then hands the folder, source,
 * buffers and quantised products to a function looked up in a dynamically loaded library. Last, it
 * writes the input and output description files, or removes stale ones. The library reports
 * failure only through a string, and that string is rethrown here as a PlatformError.
 */
#include "Platform/ml/testing/ScriptModelWriter.h"

#include "Platform/PlatformError.h"
#include "Platform/ml/ModelDescriptionFile.h"
#include "Platform/ml/testing/ScriptModuleRequest.h"

#include <dlfcn.h>

#include <system_error>

namespace Platform::ml {

namespace {

const char* const kDomain = "MLModel";

[[noreturn]] void fail(const std::string& message)
{
    throw PlatformError(kDomain, -1, message);
}

// Loaded once, by the first write.
WriteScriptModule scriptModuleWriter()
{
    // The lambda runs once per program; if it throws, the static stays uninitialised and the next
    // write tries the load again. RTLD_LOCAL keeps the library's symbols out of the global
    // namespace.
    static const WriteScriptModule write = [] {
        void* library = dlopen(CORVALE_SCRIPT_MODULE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            fail(std::string("Cannot load the TorchScript writer: ") + dlerror());
        }
        // The name looked up must match the library's extern "C" export, since the lookup is by
        // unmangled symbol.
        const auto function = reinterpret_cast<WriteScriptModule>(dlsym(library, writeScriptModuleName));
        if (function == nullptr) {
            fail(std::string("The TorchScript writer has no ") + writeScriptModuleName);
        }
        return function;
    }();
    return write;
}

} // namespace

void ScriptModelWriter::write(const std::filesystem::path& compiledModelFolder, const std::string& torchScriptSource,
    const std::map<std::string, FloatTensor>& buffers, const std::vector<FeatureDescription>& inputs,
    const std::vector<FeatureDescription>& outputs, const std::map<std::string, FloatTensor>& quantisedProducts)
{
    std::error_code error;
    // An existing folder is not an error, so a folder can be written again over its old model.
    std::filesystem::create_directories(compiledModelFolder, error);
    if (error) {
        fail("Cannot create model folder " + compiledModelFolder.string() + ": " + error.message());
    }
    std::string failure;
    scriptModuleWriter()({ compiledModelFolder, torchScriptSource, buffers, quantisedProducts }, failure);
    // Only an empty string means success; the library's message already names the folder where it
    // needs to.
    if (!failure.empty()) {
        fail(failure);
    }
    if (!inputs.empty()) {
        ModelDescriptionFile::write(compiledModelFolder, inputs);
    } else {
        // A folder written again without inputs must not keep the old ones.
        std::filesystem::remove(compiledModelFolder / ModelDescriptionFile::fileName, error);
    }
    if (!outputs.empty()) {
        ModelDescriptionFile::writeOutputs(compiledModelFolder, outputs);
    } else {
        // The error_code overload neither throws nor fails on a missing file, so a folder that
        // never had outputs passes.
        std::filesystem::remove(compiledModelFolder / ModelDescriptionFile::outputsFileName, error);
    }
}

} // namespace Platform::ml
