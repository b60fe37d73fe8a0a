/*
 * Routes a model's one-input elementwise operators to "corvale" operators. These cut a large float
 * tensor into fixed slices and run libtorch's out function on each slice across the intra-op pool.
 * routeElementwise rewrites the module's graph nodes through OperatorRouting, naming each operator
 * from the routes table, and the TORCH_LIBRARY_FRAGMENT block registers those names. Any tensor
 * that sliceable rejects goes to the plain libtorch function instead.
 */
#include "Platform/ml/runtime/Elementwise.h"

#include "Platform/ml/runtime/OperatorRouting.h"

#include <ATen/ATen.h>
#include <ATen/Parallel.h>
#include <ATen/ThreadLocalState.h>
#include <torch/csrc/jit/ir/ir.h>
#include <torch/library.h>

#include <algorithm>
#include <map>
#include <string>

namespace Platform::ml {

namespace {

// Elements of one slice: a multiple of the widest vector kernel's step (two
// 512-bit vectors of floats), and under libtorch's grain, so that a slice
// never splits again.
constexpr int64_t kSliceElements = 16384;

using OutFunction = at::Tensor& (*)(at::Tensor&, const at::Tensor&);

// Only CPU, strided, contiguous fp32 tensors longer than one slice qualify. A tensor that needs
// gradients while grad mode is on also goes to the plain function.
bool sliceable(const at::Tensor& tensor)
{
    return tensor.scalar_type() == at::kFloat && tensor.device().is_cpu() && tensor.layout() == at::kStrided
        && tensor.is_contiguous() && tensor.numel() > kSliceElements
        && !(at::GradMode::is_enabled() && tensor.requires_grad());
}

// output = function(input), slice by slice; output may be input.
void inSlices(OutFunction function, const at::Tensor& input, at::Tensor& output)
{
    // Flat views over contiguous tensors let slices be taken by element offset, whatever the
    // shape.
    const at::Tensor from = input.view(-1);
    const at::Tensor to = output.view(-1);
    const int64_t count = from.numel();
    // Ceiling division: 40,000 elements give 3 slices, and the last one holds 7,232 elements
    // (40,000 − 32,768).
    const int64_t slices = (count + kSliceElements - 1) / kSliceElements;
    // The pool's threads run in the caller's inference mode, or their writes
    // to its tensors are refused.
    const at::ThreadLocalState callers;
    // With a grain of 1, libtorch hands out whole slice indices, so each thread's range is a run
    // of complete slices.
    at::parallel_for(0, slices, 1, [&](int64_t begin, int64_t end) {
        const at::ThreadLocalStateGuard guard(callers);
        for (int64_t slice = begin; slice < end; ++slice) {
            const int64_t first = slice * kSliceElements;
            // This clips the last slice to the elements left.
            const int64_t length = std::min(kSliceElements, count - first);
            // Narrowing the flat view shares the output's storage, so the out function writes
            // straight into output.
            at::Tensor target = to.narrow(0, first, length);
            function(target, from.narrow(0, first, length));
        }
    });
}

template <at::Tensor (*Plain)(const at::Tensor&), OutFunction Out> at::Tensor sliced(const at::Tensor& input)
{
    if (!sliceable(input)) {
        return Plain(input);
    }
    // empty_like keeps input's shape and contiguous layout, so output's flat view lines up with
    // input's element for element.
    at::Tensor output = at::empty_like(input);
    inSlices(Out, input, output);
    return output;
}

template <at::Tensor& (*Plain)(at::Tensor&), OutFunction Out> at::Tensor& slicedInPlace(at::Tensor& input)
{
    if (!sliceable(input)) {
        return Plain(input);
    }
    // Input is both source and target here; each slice reads and writes only its own elements.
    inSlices(Out, input, input);
    return input;
}

// Routed names by the libtorch operator each stands for: one input, nothing
// else, so every overload of these names qualifies.
const std::map<c10::Symbol, std::string>& routes()
{
    // Built once, on the first call.
    static const std::map<c10::Symbol, std::string> table = {
        { at::aten::sigmoid, "corvale::sigmoid" },
        { at::aten::silu, "corvale::silu" },
        { at::aten::tanh, "corvale::tanh" },
        { at::aten::exp, "corvale::exp" },
        { at::aten::log, "corvale::log" },
        { at::aten::sin, "corvale::sin" },
        { at::aten::cos, "corvale::cos" },
        { at::aten::rsqrt, "corvale::rsqrt" },
        { at::aten::erf, "corvale::erf" },
        { at::aten::sigmoid_, "corvale::sigmoid_" },
        { at::aten::silu_, "corvale::silu_" },
        { at::aten::tanh_, "corvale::tanh_" },
        { at::aten::exp_, "corvale::exp_" },
    };
    return table;
}

std::string elementwiseRoute(const torch::jit::Node& node)
{
    const auto found = routes().find(node.kind());
    // Nodes with any other number of inputs keep libtorch's operator.
    if (found == routes().end() || node.inputs().size() != 1) {
        return {};
    }
    return found->second;
}

} // namespace

TORCH_LIBRARY_FRAGMENT(corvale, library)
{
    library.def("sigmoid(Tensor self) -> Tensor", &sliced<at::sigmoid, at::sigmoid_out>);
    library.def("silu(Tensor self) -> Tensor", &sliced<at::silu, at::silu_out>);
    library.def("tanh(Tensor self) -> Tensor", &sliced<at::tanh, at::tanh_out>);
    library.def("exp(Tensor self) -> Tensor", &sliced<at::exp, at::exp_out>);
    library.def("log(Tensor self) -> Tensor", &sliced<at::log, at::log_out>);
    library.def("sin(Tensor self) -> Tensor", &sliced<at::sin, at::sin_out>);
    library.def("cos(Tensor self) -> Tensor", &sliced<at::cos, at::cos_out>);
    library.def("rsqrt(Tensor self) -> Tensor", &sliced<at::rsqrt, at::rsqrt_out>);
    library.def("erf(Tensor self) -> Tensor", &sliced<at::erf, at::erf_out>);
    // The in-place forms reuse the same out functions, with self as both input and output; (a!)
    // marks self as written and returned.
    library.def("sigmoid_(Tensor(a!) self) -> Tensor(a!)", &slicedInPlace<at::sigmoid_, at::sigmoid_out>);
    library.def("silu_(Tensor(a!) self) -> Tensor(a!)", &slicedInPlace<at::silu_, at::silu_out>);
    library.def("tanh_(Tensor(a!) self) -> Tensor(a!)", &slicedInPlace<at::tanh_, at::tanh_out>);
    library.def("exp_(Tensor(a!) self) -> Tensor(a!)", &slicedInPlace<at::exp_, at::exp_out>);
}

void Elementwise::routeElementwise(torch::jit::Module& module)
{
    // The names elementwiseRoute gives must match the schemas registered above.
    OperatorRouting::replaceNodes(module, elementwiseRoute);
}

} // namespace Platform::ml
