#pragma once

#include <cstdint>
#include <vector>

namespace Platform::ml {

// The kernel oneDNN runs a 2-d fp32 convolution on when libtorch hands the
// convolution to it (at::mkldnn_convolution): libtorch leaves every layout to
// oneDNN, which takes the first of its kernels that accepts the shape on this
// CPU. Which one that is differs between CPUs (an AVX2 one sends dilated
// convolutions to other kernels than an AVX-512 one), so the runtime asks
// oneDNN rather than guess.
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

        auto operator<=>(const Shape&) const = default;
    };

    // Whether that kernel unfolds the input's patches into a matrix and
    // multiplies it: its matrix product splits each sum among threads in
    // shares that follow the thread count, so its last bits do too (a shape
    // may round otherwise at 5 or 6 threads than at 1 to 4 or 8). oneDNN's
    // direct and depthwise kernels split only the outputs among threads. Also
    // true when oneDNN has no kernel for the shape at all.
    static bool unfoldsIntoProduct(const Shape& shape);
};

} // namespace Platform::ml
