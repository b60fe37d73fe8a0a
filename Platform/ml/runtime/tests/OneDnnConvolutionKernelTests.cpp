#include "Platform/ml/runtime/OneDnnConvolutionKernel.h"

#include "Platform/ml/testing/OneDnnProcessor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace Platform::ml;

namespace {

using Sizes = std::vector<int64_t>;

struct Convolution {
    Sizes input; // batches, channels, height, width
    Sizes weight; // outputs, channels ÷ groups, height, width
    Sizes stride { 1, 1 };
    Sizes padding { 0, 0 };
    Sizes dilation { 1, 1 };
    int64_t groups = 1;
    bool channelsLast = false;
    bool bias = true;
};

OneDnnConvolutionKernel::Shape shapeOf(const Convolution& c)
{
    Sizes output { c.input[0], c.weight[0], 0, 0 };
    for (std::size_t d = 0; d < 2; ++d) {
        const int64_t extent = c.dilation[d] * (c.weight[d + 2] - 1) + 1;
        output[d + 2] = (c.input[d + 2] + 2 * c.padding[d] - extent) / c.stride[d] + 1;
    }
    return { c.input, c.weight, output, c.bias, c.stride, c.padding, c.dilation, c.groups, c.channelsLast };
}

} // namespace

// Which convolutions run in the runtime's tiles and which on oneDNN's own
// kernels: a change either way fails here. Those that unfold would give other
// bits at other thread counts on oneDNN; the conformer's, which stay, would
// run several times slower in the tiles. A 1-d convolution is a 2-d one over
// a height of 1; a transposed input (frames by channels) is laid out
// channels-last. An AVX-512 machine reads the AVX2 column with
// ONEDNN_MAX_CPU_ISA=AVX2.
TEST(OneDnnConvolutionKernel, SendsEachShapeItsRoute)
{
    struct Case {
        const char* name;
        Convolution convolution;
        bool unfoldsOnAvx512;
        bool unfoldsOnAvx2;
    };
    const Case cases[] = {
        // The encoder's, for a 15 s window of 128 mel bands (1,501 frames).
        { "conformer depthwise, transposed",
            { { 1, 1024, 1, 188 }, { 1024, 1, 1, 9 }, { 1, 1 }, { 0, 4 }, { 1, 1 }, 1024, true }, false, false },
        { "conformer depthwise", { { 1, 1024, 1, 188 }, { 1024, 1, 1, 9 }, { 1, 1 }, { 0, 4 }, { 1, 1 }, 1024 }, false,
            false },
        { "subsampling from one channel", { { 1, 1, 1501, 128 }, { 256, 1, 3, 3 }, { 2, 2 }, { 1, 1 } }, false, false },
        { "depthwise subsampling", { { 1, 256, 751, 64 }, { 256, 1, 3, 3 }, { 2, 2 }, { 1, 1 }, { 1, 1 }, 256 }, false,
            false },
        { "second depthwise subsampling", { { 1, 256, 376, 32 }, { 256, 1, 3, 3 }, { 2, 2 }, { 1, 1 }, { 1, 1 }, 256 },
            false, false },
        // Kokoro's text encoder: three 512-channel convolutions of width 5
        // over the tokens of a chunk, their input a transposed embedding: a
        // short chunk, the benchmark's text and a full chunk.
        { "Kokoro's text encoder, 16 tokens",
            { { 1, 512, 1, 16 }, { 512, 512, 1, 5 }, { 1, 1 }, { 0, 2 }, { 1, 1 }, 1, true }, true, false },
        { "Kokoro's text encoder, 196 tokens",
            { { 1, 512, 1, 196 }, { 512, 512, 1, 5 }, { 1, 1 }, { 0, 2 }, { 1, 1 }, 1, true }, true, false },
        { "Kokoro's text encoder, 249 tokens",
            { { 1, 512, 1, 249 }, { 512, 512, 1, 5 }, { 1, 1 }, { 0, 2 }, { 1, 1 }, 1, true }, true, false },
        // oneDNN multiplies matrices for these.
        { "grouped pointwise", { { 1, 80, 1, 100 }, { 80, 10, 1, 1 }, { 1, 1 }, { 0, 0 }, { 1, 1 }, 8 }, true, true },
        { "channel multiplier", { { 2, 64, 15, 20 }, { 128, 1, 3, 3 }, { 1, 1 }, { 1, 1 }, { 1, 1 }, 64 }, true, true },
        { "stride 3 padded by its kernel, without bias",
            { { 2, 64, 15, 20 }, { 16, 64, 3, 3 }, { 3, 3 }, { 3, 3 }, { 1, 1 }, 1, false, false }, true, true },
        { "dense, transposed", { { 2, 64, 1, 100 }, { 48, 64, 1, 5 }, { 1, 1 }, { 0, 2 }, { 1, 1 }, 1, true }, true,
            false },
        { "dense", { { 2, 64, 1, 100 }, { 48, 64, 1, 5 }, { 1, 1 }, { 0, 2 } }, false, false },
    };
    const OneDnnProcessor::InstructionSet instructions = OneDnnProcessor::instructionSet();
    if (instructions == OneDnnProcessor::InstructionSet::olderThanAvx2) {
        GTEST_SKIP() << "the routes are known for processors with AVX2 or AVX-512";
    }
    const bool avx512 = instructions == OneDnnProcessor::InstructionSet::avx512;
    for (const Case& c : cases) {
        EXPECT_EQ(OneDnnConvolutionKernel::unfoldsIntoProduct(shapeOf(c.convolution)),
            avx512 ? c.unfoldsOnAvx512 : c.unfoldsOnAvx2)
            << c.name;
    }
}
