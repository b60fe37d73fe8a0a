#pragma once

#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

namespace torch::jit {
struct CompilationUnit;
struct Function;
} // namespace torch::jit

namespace Platform::ml {

// Refuses a model whose compiled code could act outside its own values, or
// load otherwise from one time to the next:
// - every node of every function (methods, __setstate__ and __getstate__,
//   free functions, of every class the archive defines) must be an operator
//   ComputeOperators allows, and every object it makes or calls of a
//   built-in class one of those ComputeOperators allows;
// - a value is cast without a check (prim::unchecked_cast) only from an
//   Optional to what it holds, or to a type that holds no object or tuple:
//   code that took one class for another would read another object's
//   attributes past its own;
// - what is formatted into text (aten::format, aten::str) holds no object,
//   whose text is its address, which differs from process to process;
// - nothing that runs as the archive is read (a __setstate__ and what it
//   calls) draws from libtorch's random generator, which every thread of a
//   process draws from: a model that loads once must load every time.
// The importer runs a class's __setstate__ as it reads the archive, so the
// functions compiled so far are checked before each such call, and all of
// them once the archive is read, before anything else runs (see
// MappedModule::import). Compiling a function folds its constant
// expressions of operators without effects, before this check sees it.
class CompiledCodeCheck {
public:
    explicit CompiledCodeCheck(std::filesystem::path file);

    // Checks every function of `unit` this check has not seen yet, compiling
    // it first where it was not (as its first call would), and the functions
    // that compiling adds. Throws PlatformError (domain "MLModel") naming the
    // file, what it found and the function that has it.
    void checkNewFunctions(const torch::jit::CompilationUnit& unit);

    // Throws as above when `qualifiedName` names a built-in class that a
    // model may not make.
    void checkClass(const std::string& qualifiedName, const std::string& where) const;

    // Throws as above when `setState` (checked already), or a function it
    // calls, draws random numbers.
    void checkDrawsNothing(const torch::jit::Function& setState) const;

    // What the walk of one function found.
    struct Facts {
        // The first operator that draws random numbers, if any.
        std::string firstDraw;
        // The functions it calls (a sort of objects calls their __lt__),
        // and the names of the methods it calls on interfaces or on objects
        // of any class (any class's method of that name).
        std::vector<const torch::jit::Function*> calls;
        std::vector<std::string> interfaceCalls;
    };

private:
    std::filesystem::path file_;
    std::unordered_map<const torch::jit::Function*, Facts> facts_;
};

} // namespace Platform::ml
