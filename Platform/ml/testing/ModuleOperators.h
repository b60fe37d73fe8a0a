#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace Platform::ml {

// What a compiled model's code runs once the runtime has prepared it for its
// first call, so tests can see what loading changed without the runtime's
// headers.
class ModuleOperators {
public:
    // How often each operator ("aten::linear") appears in the code of the
    // folder's module: every method and function, and the branches and loops
    // within them.
    static std::map<std::string, int> afterLoading(const std::filesystem::path& compiledModelFolder);
};

} // namespace Platform::ml
