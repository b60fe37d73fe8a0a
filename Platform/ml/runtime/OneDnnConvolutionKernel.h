#pragma once

#include <cstdint>
#include <vector>

namespace Platform::ml {

// The kernel oneDNN runs a 2-d fp32 convolution on when libtorch hands the
// convolution to it (at::mkldnn_convolution): libtorch leaves every layout to
// oneDNN but that of the input and output where the input or the weight is
// laid out channels-last (a transposed [batch, frames, channels] one, say),
// which it passes channels-last; oneDNN takes the first of its kernels that
// accepts the shape and layout on this CPU. Which one that is differs between
// CPUs (an AVX2 one sends dilated convolutions to other kernels than an
// AVX-512 one) and between layouts, so the runtime asks oneDNN rather than
// guess.
class OneDnnConvolutionKernel {
public:
    struct Shape {
        std::vector<int64_t> input; // batches, channels, height, width
        std::vector<int64_t> weight; // outputs, channels ÷ groups, height, width
        std::vector<int64_t> output; // batches, outputs, height, width
        bool bias = false;
        std::vector<int64_t> stride;
        std::vector<int64_t> padding;
        std::vector<int64_t> dilation;
        int64_t groups = 1;
        bool channelsLast = false; // the layout libtorch passes, see above

        auto operator<=>(const Shape&) const = default;
    };

    // Whether the runtime unfolds the shape into a product of its own:
    // whether that kernel may round a sum otherwise at another thread count,
    // as one that multiplies matrices does (its product splits each sum among
    // threads, or blocks it, in shares that follow the thread count: a shape
    // may round otherwise at 5 or 6 threads than at 1 to 4 or 8). Only the
    // kernels known to compute each output whole on one thread, in an order
    // no thread count changes, say no: oneDNN's direct, 1x1 and depthwise
    // ones, and its depthwise batch-reduce one, whose sums run over the
    // kernel's taps alone. Every other (GEMM, batch-reduce GEMM over
    // channels, Winograd, reference, and any a later oneDNN brings) says yes,
    // as does a shape oneDNN has no kernel for.
    static bool unfoldsIntoProduct(const Shape& shape);
};

} // namespace Platform::ml
