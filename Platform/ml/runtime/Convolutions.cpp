#include "Platform/ml/runtime/Convolutions.h"

#include "Platform/ml/runtime/OneDnnConvolutionKernel.h"
#include "Platform/ml/runtime/OperatorRouting.h"
#include "Platform/ml/runtime/TiledProducts.h"

#include <ATen/ATen.h>
#include <ATen/native/ConvUtils.h>
#include <torch/csrc/jit/ir/ir.h>
#include <torch/library.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace Platform::ml {

namespace {

// The convolution's settings, one number per spatial dimension.
struct Settings {
    std::vector<int64_t> stride;
    std::vector<int64_t> padding;
    std::vector<int64_t> dilation;
    int64_t groups = 1;
};

// A setting as `dimensions` numbers: a single number stands for all of them.
std::optional<std::vector<int64_t>> spread(at::IntArrayRef values, int64_t dimensions)
{
    if (static_cast<int64_t>(values.size()) == dimensions) {
        return values.vec();
    }
    if (values.size() == 1) {
        return std::vector<int64_t>(static_cast<std::size_t>(dimensions), values[0]);
    }
    return std::nullopt;
}

std::optional<Settings> settingsOf(
    at::IntArrayRef stride, at::IntArrayRef padding, at::IntArrayRef dilation, int64_t groups, int64_t dimensions)
{
    auto strides = spread(stride, dimensions);
    auto paddings = spread(padding, dimensions);
    auto dilations = spread(dilation, dimensions);
    if (!strides || !paddings || !dilations || groups < 1) {
        return std::nullopt;
    }
    return Settings { std::move(*strides), std::move(*paddings), std::move(*dilations), groups };
}

// Whether the sizes a convolution computes from a padding and a dilation
// overflow: a hostile one would wrap them into sizes that look sound (libtorch
// computes them unchecked too, and then reads beyond the input).
bool overflows(int64_t input, int64_t kernel, int64_t padding, int64_t dilation)
{
    int64_t extent = 0;
    int64_t padded = 0;
    return __builtin_mul_overflow(dilation, kernel - 1, &extent) || __builtin_add_overflow(extent, 1, &extent)
        || __builtin_mul_overflow(padding, 2, &padded) || __builtin_add_overflow(input, padded, &padded)
        || __builtin_sub_overflow(padded, extent, &padded);
}

// Refuses settings that overflow a size, for batched and unbatched inputs
// alike; libtorch refuses every other mismatch of sizes before computing one.
void refuseOverflow(const at::Tensor& input, const at::Tensor& weight, const Settings& settings, int64_t dimensions)
{
    const int64_t first = input.dim() - dimensions;
    if (weight.dim() != dimensions + 2 || first < 1 || first > 2) {
        return;
    }
    for (int64_t d = 0; d < dimensions; ++d) {
        const auto i = static_cast<std::size_t>(d);
        TORCH_CHECK(!overflows(input.size(first + d), weight.size(2 + d), settings.padding[i], settings.dilation[i]),
            "convolution: padding ", settings.padding[i], " and dilation ", settings.dilation[i],
            " overflow the sizes of an input of ", input.size(first + d), " and a kernel of ", weight.size(2 + d));
    }
}

// For settings in range that refuseOverflow let through.
int64_t outputSize(int64_t input, int64_t kernel, const Settings& settings, std::size_t dimension)
{
    const int64_t extent = settings.dilation[dimension] * (kernel - 1) + 1;
    return (input + 2 * settings.padding[dimension] - extent) / settings.stride[dimension] + 1;
}

// Whether the weight fits the input and every output dimension has a size:
// libtorch's own convolution says what is wrong with the others.
bool consistent(const at::Tensor& input, const at::Tensor& weight, const Settings& settings)
{
    if (weight.size(0) % settings.groups != 0 || weight.size(1) * settings.groups != input.size(1)) {
        return false;
    }
    for (std::size_t d = 0; d < settings.stride.size(); ++d) {
        if (settings.stride[d] < 1 || settings.dilation[d] < 1 || settings.padding[d] < 0
            || outputSize(input.size(d + 2), weight.size(d + 2), settings, d) < 1) {
            return false;
        }
    }
    return true;
}

bool routable(
    const at::Tensor& input, const at::Tensor& weight, const c10::optional<at::Tensor>& bias, int64_t dimensions)
{
    return OperatorRouting::isPlainFloat(input) && OperatorRouting::isPlainFloat(weight)
        && input.dim() == dimensions + 2 && weight.dim() == dimensions + 2
        && (!bias || !bias->defined() || OperatorRouting::isPlainFloat(*bias));
}

bool pointwise(const at::Tensor& weight, const Settings& settings)
{
    const auto ones = [](const std::vector<int64_t>& values) {
        return std::all_of(values.begin(), values.end(), [](int64_t value) { return value == 1; });
    };
    const auto zeros = [](const std::vector<int64_t>& values) {
        return std::all_of(values.begin(), values.end(), [](int64_t value) { return value == 0; });
    };
    const at::IntArrayRef kernel = weight.sizes().slice(2);
    return settings.groups == 1 && std::all_of(kernel.begin(), kernel.end(), [](int64_t size) { return size == 1; })
        && ones(settings.stride) && ones(settings.dilation) && zeros(settings.padding);
}

// output[batch] = weight · input[batch] (+ bias for each output channel),
// taken as input[batch]ᵀ · weightᵀ so that the tiles split the channels,
// which a conformer has more of than frames.
at::Tensor pointwiseProduct(const at::Tensor& input, const at::Tensor& weight, const at::Tensor& bias)
{
    const int64_t batches = input.size(0);
    const int64_t outputChannels = weight.size(0);
    const at::Tensor positions = input.reshape({ batches, input.size(1), -1 }).transpose(1, 2);
    const at::Tensor product = TiledProducts::linear(positions, weight.reshape({ outputChannels, -1 }), bias);
    std::vector<int64_t> sizes = input.sizes().vec();
    sizes[1] = outputChannels;
    return product.transpose(1, 2).contiguous().view(sizes);
}

// output[batch, group] = weight[group] · patches[batch, group]: each patch of
// the input (the group's channels under one position of the kernel) is a
// column, and the tiles split the columns.
at::Tensor unfoldedProduct(
    const at::Tensor& input, const at::Tensor& weight, const c10::optional<at::Tensor>& bias, const Settings& settings)
{
    const int64_t batches = input.size(0);
    const int64_t groups = settings.groups;
    const int64_t groupOutputs = weight.size(0) / groups;
    const at::Tensor patches
        = at::im2col(input, weight.sizes().slice(2), settings.dilation, settings.padding, settings.stride);
    const int64_t depth = patches.size(1) / groups;
    const at::Tensor kernels
        = weight.reshape({ 1, groups, groupOutputs, depth }).expand({ batches, groups, groupOutputs, depth });
    at::Tensor output = TiledProducts::matmul(kernels, patches.view({ batches, groups, depth, -1 }));
    if (bias && bias->defined()) {
        output.add_(bias->view({ 1, groups, groupOutputs, 1 }));
    }
    return output;
}

// oneDNN's kernel where it splits no sum among threads, else the tiles.
at::Tensor planeConvolution(
    const at::Tensor& input, const at::Tensor& weight, const c10::optional<at::Tensor>& bias, const Settings& settings)
{
    const std::vector<int64_t> outputSizes { input.size(0), weight.size(0),
        outputSize(input.size(2), weight.size(2), settings, 0),
        outputSize(input.size(3), weight.size(3), settings, 1) };
    const OneDnnConvolutionKernel::Shape shape { input.sizes().vec(), weight.sizes().vec(), outputSizes,
        bias && bias->defined(), settings.stride, settings.padding, settings.dilation, settings.groups,
        at::native::mkldnn_conv_use_channels_last(input, weight) };
    if (OneDnnConvolutionKernel::unfoldsIntoProduct(shape)) {
        return unfoldedProduct(input, weight, bias, settings).view(outputSizes);
    }
    return at::mkldnn_convolution(
        input, weight, bias, settings.padding, settings.stride, settings.dilation, settings.groups);
}

// A 1-d convolution is a 2-d one over a height of 1.
at::Tensor overAPlane(at::Tensor input, at::Tensor weight, const c10::optional<at::Tensor>& bias, Settings settings)
{
    const bool oneDimensional = input.dim() == 3;
    if (oneDimensional) {
        input = input.unsqueeze(2);
        weight = weight.unsqueeze(2);
        settings.stride.insert(settings.stride.begin(), 1);
        settings.padding.insert(settings.padding.begin(), 0);
        settings.dilation.insert(settings.dilation.begin(), 1);
    }
    at::Tensor output = planeConvolution(input, weight, bias, settings);
    return oneDimensional ? output.squeeze(2) : output;
}

at::Tensor convolution(const at::Tensor& input, const at::Tensor& weight, const c10::optional<at::Tensor>& bias,
    at::IntArrayRef stride, at::IntArrayRef padding, at::IntArrayRef dilation, int64_t groups, int64_t dimensions)
{
    const auto settings = settingsOf(stride, padding, dilation, groups, dimensions);
    if (settings) {
        refuseOverflow(input, weight, *settings, dimensions);
    }
    if (!settings || !routable(input, weight, bias, dimensions) || !consistent(input, weight, *settings)
        || !at::hasMKLDNN()) {
        return dimensions == 1 ? at::conv1d(input, weight, bias, stride, padding, dilation, groups)
                               : at::conv2d(input, weight, bias, stride, padding, dilation, groups);
    }
    if (pointwise(weight, *settings)) {
        return pointwiseProduct(input, weight, bias && bias->defined() ? *bias : at::Tensor());
    }
    return overAPlane(input, weight, bias, *settings);
}

at::Tensor conv1d(const at::Tensor& input, const at::Tensor& weight, const c10::optional<at::Tensor>& bias,
    at::IntArrayRef stride, at::IntArrayRef padding, at::IntArrayRef dilation, int64_t groups)
{
    return convolution(input, weight, bias, stride, padding, dilation, groups, 1);
}

at::Tensor conv2d(const at::Tensor& input, const at::Tensor& weight, const c10::optional<at::Tensor>& bias,
    at::IntArrayRef stride, at::IntArrayRef padding, at::IntArrayRef dilation, int64_t groups)
{
    return convolution(input, weight, bias, stride, padding, dilation, groups, 2);
}

// The routed operator standing for a node's, if any: the overloads whose
// padding is a list of numbers (not "same" or "valid").
std::string convolutionRoute(const torch::jit::Node& node)
{
    const bool listPadding = node.inputs().size() == 7 && node.input(4)->type()->kind() == c10::TypeKind::ListType;
    if (node.kind() == at::aten::conv1d && listPadding) {
        return "corvale::conv1d";
    }
    if (node.kind() == at::aten::conv2d && listPadding) {
        return "corvale::conv2d";
    }
    return {};
}

} // namespace

TORCH_LIBRARY_FRAGMENT(corvale, library)
{
    library.def("conv1d(Tensor input, Tensor weight, Tensor? bias, int[] stride, int[] padding, int[] dilation, "
                "int groups) -> Tensor",
        &conv1d);
    library.def("conv2d(Tensor input, Tensor weight, Tensor? bias, int[] stride, int[] padding, int[] dilation, "
                "int groups) -> Tensor",
        &conv2d);
}

void Convolutions::routeConvolutions(torch::jit::Module& module)
{
    OperatorRouting::replaceNodes(module, convolutionRoute);
}

} // namespace Platform::ml
