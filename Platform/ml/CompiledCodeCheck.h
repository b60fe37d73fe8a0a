#pragma once

#include <filesystem>
#include <string>
#include <unordered_set>

namespace torch::jit {
struct CompilationUnit;
}

namespace Platform::ml {

// Refuses a model whose compiled code could act outside its own values: every
// node of every function (methods, __setstate__ and __getstate__, free
// functions, of every class the archive defines) must be an operator
// ComputeOperators allows, and every object it makes or calls of a built-in
// class one of those ComputeOperators allows. The importer runs a class's
// __setstate__ as it reads the archive, so the functions compiled so far are
// checked before each such call, and all of them once the archive is read,
// before anything else runs (see MappedModule::import).
class CompiledCodeCheck {
public:
    explicit CompiledCodeCheck(std::filesystem::path file);

    // Checks every function of `unit` this check has not seen yet, compiling
    // it first where it was not (as its first call would), and the functions
    // that compiling adds. Throws PlatformError (domain "MLModel") naming the
    // file, the operator or class and the function that uses it.
    void checkNewFunctions(const torch::jit::CompilationUnit& unit);

    // Throws as above when `qualifiedName` names a built-in class that a
    // model may not make.
    void checkClass(const std::string& qualifiedName, const std::string& where) const;

private:
    std::filesystem::path file_;
    std::unordered_set<const void*> checked_;
};

} // namespace Platform::ml
