#include "Platform/ml/runtime/OneDnnConvolutionKernel.h"

#include <oneapi/dnnl/dnnl.hpp>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <string_view>

namespace Platform::ml {

namespace {

dnnl::memory::desc layout(const dnnl::memory::dims& sizes, dnnl::memory::format_tag tag)
{
    return { sizes, dnnl::memory::data_type::f32, tag };
}

// The descriptor libtorch's wrapper (ideep) builds for the call: every layout
// left open but a channels-last input's and output's, forward training,
// padding the same on both sides, dilation counted from 0.
dnnl::convolution_forward::desc descriptorOf(const OneDnnConvolutionKernel::Shape& shape)
{
    using Tag = dnnl::memory::format_tag;
    const Tag data = shape.channelsLast ? Tag::nhwc : Tag::any;
    const int64_t groups = shape.groups;
    const dnnl::memory::dims weight = groups == 1
        ? dnnl::memory::dims(shape.weight)
        : dnnl::memory::dims { groups, shape.weight[0] / groups, shape.weight[1], shape.weight[2], shape.weight[3] };
    const dnnl::memory::dims dilation { shape.dilation[0] - 1, shape.dilation[1] - 1 };
    return { dnnl::prop_kind::forward_training, dnnl::algorithm::convolution_direct, layout(shape.input, data),
        layout(weight, Tag::any), shape.bias ? layout({ shape.weight[0] }, Tag::any) : dnnl::memory::desc(),
        layout(shape.output, data), shape.stride, dilation, shape.padding, shape.padding };
}

// The kernels that compute each output whole on one thread, by the start of
// the name oneDNN gives them ("jit_dw:avx512_core"): the direct one, the 1x1
// one, the depthwise one and the depthwise batch-reduce one. (The batch-reduce
// one over channels, "brgconv", blocks each sum by the thread count.)
constexpr std::array<std::string_view, 4> kWholeOutputKernels { "jit:", "jit_1x1:", "jit_dw:", "brdgmm_dw:" };

bool computesEachOutputWhole(std::string_view kernel)
{
    return std::any_of(kWholeOutputKernels.begin(), kWholeOutputKernels.end(),
        [kernel](std::string_view family) { return kernel.substr(0, family.size()) == family; });
}

bool askOneDnn(const dnnl::engine& engine, const OneDnnConvolutionKernel::Shape& shape)
{
    try {
        dnnl::primitive_attr attributes;
        attributes.set_scratchpad_mode(dnnl::scratchpad_mode::user);
        const dnnl::convolution_forward::primitive_desc kernel(descriptorOf(shape), attributes, engine);
        return !computesEachOutputWhole(kernel.impl_info_str());
    } catch (const dnnl::error&) {
        return true;
    }
}

// Enough for every convolution of the models loaded, at a few lengths each.
constexpr std::size_t kMostRemembered = 4096;

// oneDNN takes 50 to 200 µs to choose, as long as a small convolution runs,
// so each shape's answer is kept.
struct Choices {
    dnnl::engine engine { dnnl::engine::kind::cpu, 0 };
    std::mutex mutex;
    std::map<OneDnnConvolutionKernel::Shape, bool> unfolded;
};

// Never destroyed: a prediction may still be running on another thread while
// the process exits.
Choices& choices()
{
    static Choices* const shared = new Choices;
    return *shared;
}

} // namespace

bool OneDnnConvolutionKernel::unfoldsIntoProduct(const Shape& shape)
{
    Choices& known = choices();
    const std::lock_guard lock(known.mutex);
    if (const auto it = known.unfolded.find(shape); it != known.unfolded.end()) {
        return it->second;
    }
    if (known.unfolded.size() >= kMostRemembered) {
        known.unfolded.clear();
    }
    return known.unfolded[shape] = askOneDnn(known.engine, shape);
}

} // namespace Platform::ml
