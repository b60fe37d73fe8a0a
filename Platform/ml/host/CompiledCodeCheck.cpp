#include "Platform/ml/host/CompiledCodeCheck.h"

#include "Platform/ml/host/ComputeOperators.h"
#include "Platform/ml/ModelLoadFailure.h"

#include <torch/csrc/jit/api/compilation_unit.h>
#include <torch/csrc/jit/api/function_impl.h>
#include <torch/csrc/jit/ir/ir.h>

#include <string_view>
#include <unordered_set>

namespace Platform::ml {

namespace {

const char* const kOnlyComputes = "which a model may not: a model's code may only compute on its values";

// The operators that draw from libtorch's random generator (dropout and
// rrelu only while training, which code may ask for).
const std::unordered_set<std::string_view> kDrawing = { "aten::rand", "aten::rand_like", "aten::randn",
    "aten::randn_like", "aten::randint", "aten::randint_like", "aten::randperm", "aten::bernoulli", "aten::bernoulli_",
    "aten::normal", "aten::normal_", "aten::normal_functional", "aten::uniform", "aten::uniform_", "aten::random",
    "aten::random_", "aten::exponential", "aten::exponential_", "aten::geometric", "aten::geometric_", "aten::cauchy",
    "aten::cauchy_", "aten::log_normal", "aten::log_normal_", "aten::multinomial", "aten::poisson", "aten::binomial",
    "aten::dropout", "aten::dropout_", "aten::alpha_dropout", "aten::alpha_dropout_", "aten::feature_dropout",
    "aten::feature_dropout_", "aten::feature_alpha_dropout", "aten::feature_alpha_dropout_", "aten::native_dropout",
    "aten::_fused_dropout", "aten::rrelu", "aten::rrelu_", "aten::rrelu_with_noise", "aten::rrelu_with_noise_",
    "aten::_standard_gamma", "aten::_sample_dirichlet" };

// The operators that turn values into text.
const std::unordered_set<std::string_view> kFormatting = { "aten::format", "aten::str", "aten::percentFormat" };

// The operators that sort a list of objects, or of tuples holding them, by
// the objects' __lt__, a call their node does not show.
const std::unordered_set<std::string_view> kSorting = { "aten::sort", "aten::sorted" };

// Whether a value of `type` may hold an object: of a class or interface, or
// of any type at all.
bool holdsObjects(const c10::Type& type)
{
    const c10::TypeKind kind = type.kind();
    if (kind == c10::TypeKind::ClassType || kind == c10::TypeKind::InterfaceType || kind == c10::TypeKind::AnyType
        || kind == c10::TypeKind::AnyClassType) {
        return true;
    }
    for (const c10::TypePtr& contained : type.containedTypes()) {
        if (holdsObjects(*contained)) {
            return true;
        }
    }
    return false;
}

bool holdsTuples(const c10::Type& type)
{
    if (type.kind() == c10::TypeKind::TupleType || type.kind() == c10::TypeKind::AnyTupleType) {
        return true;
    }
    for (const c10::TypePtr& contained : type.containedTypes()) {
        if (holdsTuples(*contained)) {
            return true;
        }
    }
    return false;
}

// An unchecked cast libtorch's own code makes (an Optional to what it holds,
// after a check for None), or one whose value, whatever it really is, is
// checked where it is used: numbers, strings and tensors are tagged and
// checked as they are read; an object's attribute or a tuple's element is
// read at an index the cast type gives.
bool castIsSafe(const c10::Type& from, const c10::Type& to)
{
    if (const auto optional = from.cast<c10::OptionalType>()) {
        if (*optional->getElementType() == to) {
            return true;
        }
    }
    return !holdsObjects(to) && !holdsTuples(to);
}

// One function's graph, walked for what it may not do and what it calls.
class GraphWalk {
public:
    GraphWalk(const CompiledCodeCheck& check, const std::filesystem::path& file, std::string function,
        CompiledCodeCheck::Facts& facts)
        : check_(check)
        , file_(file)
        , function_(std::move(function))
        , facts_(facts)
    {
    }

    void walk(const torch::jit::Graph& graph) const
    {
        for (const torch::jit::Value* input : graph.inputs()) {
            checkType(input->type());
        }
        walk(*graph.block());
    }

private:
    void walk(const torch::jit::Block& block) const
    {
        for (const torch::jit::Node* node : block.nodes()) {
            checkNode(*node);
            for (const torch::jit::Value* output : node->outputs()) {
                checkType(output->type());
            }
            for (const torch::jit::Block* inner : node->blocks()) {
                walk(*inner);
            }
        }
    }

    void checkNode(const torch::jit::Node& node) const
    {
        const std::string_view kind = node.kind().toQualString();
        if (!ComputeOperators::allows(kind)) {
            refuse("its code runs " + std::string(kind));
        }
        if (node.kind() == c10::prim::unchecked_cast && !castIsSafe(*node.input(0)->type(), *node.output()->type())) {
            refuse("its code takes a " + node.input(0)->type()->annotation_str() + " for a "
                + node.output()->type()->annotation_str() + " unchecked");
        }
        if (kFormatting.count(kind) != 0) {
            for (const torch::jit::Value* input : node.inputs()) {
                if (holdsObjects(*input->type())) {
                    refuse("its code makes text of an object's address");
                }
            }
        }
        if (kDrawing.count(kind) != 0 && facts_.firstDraw.empty()) {
            facts_.firstDraw = kind;
        }
        if (kSorting.count(kind) != 0) {
            noteComparisons(*node.input(0)->type());
        }
        noteCall(node);
    }

    // The __lt__ of each class a sorted value of `type` may hold; of every
    // class, where it may hold an object of any.
    void noteComparisons(const c10::Type& type) const
    {
        if (const auto classType = type.cast<c10::ClassType>()) {
            if (torch::jit::Function* method = classType->findMethod("__lt__")) {
                facts_.calls.push_back(method);
            }
            return;
        }
        const c10::TypeKind kind = type.kind();
        if (kind == c10::TypeKind::InterfaceType || kind == c10::TypeKind::AnyType
            || kind == c10::TypeKind::AnyClassType) {
            facts_.interfaceCalls.push_back("__lt__");
            return;
        }
        for (const c10::TypePtr& contained : type.containedTypes()) {
            noteComparisons(*contained);
        }
    }

    void noteCall(const torch::jit::Node& node) const
    {
        if (node.kind() == c10::prim::CallFunction) {
            if (const auto function = node.input(0)->type()->cast<c10::FunctionType>()) {
                facts_.calls.push_back(function->function());
            }
        } else if (node.kind() == c10::prim::CallMethod) {
            const std::string name = node.s(c10::attr::name);
            if (const auto classType = node.input(0)->type()->cast<c10::ClassType>()) {
                if (torch::jit::Function* method = classType->findMethod(name)) {
                    facts_.calls.push_back(method);
                }
            } else {
                facts_.interfaceCalls.push_back(name);
            }
        }
    }

    // The classes a value's type names, within containers too (a class's
    // own attributes are checked where its objects are made).
    void checkType(const c10::TypePtr& type) const
    {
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

    [[noreturn]] void refuse(const std::string& what) const
    {
        ModelLoadFailure::raise(file_, what + " (in " + function_ + "), " + kOnlyComputes);
    }

    const CompiledCodeCheck& check_;
    const std::filesystem::path& file_;
    std::string function_;
    CompiledCodeCheck::Facts& facts_;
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
            if (facts_.count(function) != 0) {
                continue;
            }
            found = true;
            Facts& facts = facts_[function];
            if (torch::jit::GraphFunction* graphFunction = torch::jit::tryToGraphFunction(*function)) {
                graphFunction->ensure_defined();
                GraphWalk(*this, file_, function->qualname().qualifiedName(), facts).walk(*graphFunction->graph());
            }
        }
    }
}

void CompiledCodeCheck::checkClass(const std::string& qualifiedName, const std::string& where) const
{
    if (qualifiedName.rfind(ComputeOperators::builtInClassPrefix, 0) == 0
        && !ComputeOperators::allowsBuiltInClass(qualifiedName)) {
        ModelLoadFailure::raise(
            file_, "its code makes an object of " + qualifiedName + " (in " + where + "), " + kOnlyComputes);
    }
}

void CompiledCodeCheck::checkDrawsNothing(const torch::jit::Function& setState) const
{
    std::vector<const torch::jit::Function*> waiting { &setState };
    std::unordered_set<const torch::jit::Function*> reached { &setState };
    const auto reach = [&](const torch::jit::Function* function) {
        if (reached.insert(function).second) {
            waiting.push_back(function);
        }
    };
    while (!waiting.empty()) {
        const torch::jit::Function* function = waiting.back();
        waiting.pop_back();
        const auto found = facts_.find(function);
        if (found == facts_.end()) {
            continue; // a built-in method, which draws nothing
        }
        if (!found->second.firstDraw.empty()) {
            ModelLoadFailure::raise(file_,
                "its code draws random numbers as it loads (" + found->second.firstDraw + " in "
                    + function->qualname().qualifiedName() + ", run by " + setState.qualname().qualifiedName()
                    + "), which a model may not: what it computes as it loads must not be chance");
        }
        for (const torch::jit::Function* called : found->second.calls) {
            reach(called);
        }
        for (const std::string& name : found->second.interfaceCalls) {
            for (const auto& [candidate, facts] : facts_) {
                if (candidate->name() == name) {
                    reach(candidate);
                }
            }
        }
    }
}

} // namespace Platform::ml
