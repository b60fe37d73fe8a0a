#include "Platform/ml/OneDnnConvolutionKernel.h"

#include <oneapi/dnnl/dnnl.hpp>

#include <map>
#include <mutex>
#include <string>

namespace Platform::ml {

namespace {

dnnl::memory::desc anyLayout(const dnnl::memory::dims& sizes)
{
    return { sizes, dnnl::memory::data_type::f32, dnnl::memory::format_tag::any };
}

// The descriptor libtorch's wrapper (ideep) builds for the call: every layout
// left open, forward training, padding the same on both sides, dilation
// counted from 0.
dnnl::convolution_forward::desc descriptorOf(const OneDnnConvolutionKernel::Shape& shape)
{
    const int64_t groups = shape.groups;
    const dnnl::memory::dims weight = groups == 1
        ? dnnl::memory::dims(shape.weight)
        : dnnl::memory::dims { groups, shape.weight[0] / groups, shape.weight[1], shape.weight[2], shape.weight[3] };
    const dnnl::memory::dims dilation { shape.dilation[0] - 1, shape.dilation[1] - 1 };
    return { dnnl::prop_kind::forward_training, dnnl::algorithm::convolution_direct, anyLayout(shape.input),
        anyLayout(weight), shape.bias ? anyLayout({ shape.weight[0] }) : dnnl::memory::desc(), anyLayout(shape.output),
        shape.stride, dilation, shape.padding, shape.padding };
}

bool askOneDnn(const dnnl::engine& engine, const OneDnnConvolutionKernel::Shape& shape)
{
    try {
        dnnl::primitive_attr attributes;
        attributes.set_scratchpad_mode(dnnl::scratchpad_mode::user);
        const dnnl::convolution_forward::primitive_desc kernel(descriptorOf(shape), attributes, engine);
        return std::string(kernel.impl_info_str()).find("gemm") != std::string::npos;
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
