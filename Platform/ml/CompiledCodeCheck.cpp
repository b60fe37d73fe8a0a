/*
 * Walks each compiled TorchScript function of a compilation unit node by node. It throws through
 * ModelLoadFailure at the first node kind ComputeOperators refuses, or at the first value type
 * that names a refused built-in class. CompiledCodeCheck remembers the functions it has walked, so
 * it can be called again as the unit grows. Each function goes to a short-lived GraphWalk, which
 * calls back into checkClass.
 */
#include "Platform/ml/CompiledCodeCheck.h"

#include "Platform/ml/ComputeOperators.h"
#include "Platform/ml/ModelLoadFailure.h"

#include <torch/csrc/jit/api/compilation_unit.h>
#include <torch/csrc/jit/api/function_impl.h>
#include <torch/csrc/jit/ir/ir.h>

namespace Platform::ml {

namespace {

// The common tail of both failure messages.
const char* const kOnlyComputes = "which a model may not: a model's code may only compute on its values";

// One function's graph, walked for what it may not run.
class GraphWalk {
public:
    GraphWalk(const CompiledCodeCheck& check, const std::filesystem::path& file, std::string function)
        : check_(check)
        , file_(file)
        , function_(std::move(function))
    {
    }

    // Parameter types are checked too, so a function that only receives an object of a refused
    // class still fails.
    void walk(const torch::jit::Graph& graph) const
    {
        for (const torch::jit::Value* input : graph.inputs()) {
            checkType(input->type());
        }
        walk(*graph.block());
    }

private:
    // Branches of prim::If and bodies of prim::Loop are walked after their owning node, so nodes
    // at any depth are checked.
    void walk(const torch::jit::Block& block) const
    {
        for (const torch::jit::Node* node : block.nodes()) {
            const char* kind = node->kind().toQualString();
            if (!ComputeOperators::allows(kind)) {
                ModelLoadFailure::raise(
                    file_, std::string("its code runs ") + kind + " (in " + function_ + "), " + kOnlyComputes);
            }
            for (const torch::jit::Value* output : node->outputs()) {
                checkType(output->type());
            }
            for (const torch::jit::Block* inner : node->blocks()) {
                walk(*inner);
            }
        }
    }

    // The classes a value's type names, within containers too (a class's
    // own attributes are checked where its objects are made).
    void checkType(const c10::TypePtr& type) const
    {
        // A class type ends the descent, and an unnamed one is skipped. Other types recurse into
        // what they hold, so List[Optional[T]] reaches T.
        if (const auto classType = type->cast<c10::ClassType>()) {
            if (const auto name = classType->name()) {
                check_.checkClass(name->qualifiedName(), function_);
            }
            return;
        }
        for (const c10::TypePtr& contained : type->containedTypes()) {
            checkType(contained);
        }
    }

    const CompiledCodeCheck& check_;
    const std::filesystem::path& file_;
    std::string function_;
};

} // namespace

CompiledCodeCheck::CompiledCodeCheck(std::filesystem::path file)
    : file_(std::move(file))
{
}

void CompiledCodeCheck::checkNewFunctions(const torch::jit::CompilationUnit& unit)
{
    // Compiling a function imports the classes it names, with their
    // functions: go round until a pass finds none new.
    for (bool found = true; found;) {
        found = false;
        for (torch::jit::Function* function : unit.get_functions()) {
            // The set is keyed by the Function's address, so a failed insert means an earlier pass
            // or call already walked it.
            if (!checked_.insert(function).second) {
                continue;
            }
            found = true;
            // Only graph functions have a graph to walk. ensure_defined compiles a lazy one, and
            // that may add functions, which the next pass picks up.
            if (torch::jit::GraphFunction* graphFunction = torch::jit::tryToGraphFunction(*function)) {
                graphFunction->ensure_defined();
                GraphWalk(*this, file_, function->qualname().qualifiedName()).walk(*graphFunction->graph());
            }
        }
    }
}

void CompiledCodeCheck::checkClass(const std::string& qualifiedName, const std::string& where) const
{
    // rfind at position 0 is a starts-with test. Classes without the built-in prefix pass here,
    // because their own functions are walked.
    if (qualifiedName.rfind(ComputeOperators::builtInClassPrefix, 0) == 0
        && !ComputeOperators::allowsBuiltInClass(qualifiedName)) {
        ModelLoadFailure::raise(
            file_, "its code makes an object of " + qualifiedName + " (in " + where + "), " + kOnlyComputes);
    }
}

} // namespace Platform::ml
