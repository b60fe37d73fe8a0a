/*
 * Tests how an encoder frame view reads a three-dimensional float32 encoder output in either [1,
 * hidden, time] or [1, time, hidden] layout. It covers which axis the view takes as hidden, how
 * many frames it counts, which outputs it refuses with processingFailed errors, and how it copies
 * one frame into a strided destination. The helper fills each element with a value built from its
 * frame and hidden index, so a copied frame can be checked element by element.
 */
#include "Murmuro/shared/ASRError.h"
#include "Murmuro/asr/EncoderFrameView.h"

#include <gtest/gtest.h>

#include <vector>

using Murmuro::ASRError;
using Murmuro::EncoderFrameView;
using Platform::ml::DataType;
using Platform::ml::MultiArray;

namespace {

// Element (hidden j, frame i) holds i * 10000 + j.
MultiArray numberedOutput(const MultiArray::Shape& shape, int hiddenAxis)
{
    MultiArray output(shape, DataType::float32);
    // Axes 1 and 2 hold hidden and time, so time is the other one: 3 - 1 = 2 or 3 - 2 = 1. Axis 0
    // stays at index 0.
    const int timeAxis = 3 - hiddenAxis;
    for (std::int64_t i = 0; i < shape[timeAxis]; ++i) {
        for (std::int64_t j = 0; j < shape[hiddenAxis]; ++j) {
            MultiArray::Shape index { 0, 0, 0 };
            index[timeAxis] = i;
            index[hiddenAxis] = j;
            // Frame 3, hidden 7 holds 30007. For the sizes used here every value is a small whole
            // number that float32 holds exactly, so the copies can be compared with plain
            // equality.
            output.setValue(index, static_cast<double>(i * 10000 + j));
        }
    }
    return output;
}

TEST(EncoderFrameView, FindsTheHiddenAxisBySize)
{
    struct Case {
        MultiArray::Shape shape;
        std::int64_t validLength;
        std::int64_t count;
        int hiddenAxis;
    };
    // The hidden axis is the one of size 1024. The count is the valid length capped by the time
    // axis, so 500 against 188 frames gives 188. When both axes are 1024, axis 1 is taken as
    // hidden.
    const Case cases[] = {
        { { 1, 1024, 188 }, 100, 100, 1 },
        { { 1, 1024, 188 }, 500, 188, 1 },
        { { 1, 188, 1024 }, 188, 188, 2 },
        { { 1, 1024, 1024 }, 1024, 1024, 1 },
    };
    for (const Case& c : cases) {
        const MultiArray output(c.shape, DataType::float32);
        SCOPED_TRACE(output.shapeString());
        const EncoderFrameView view(output, c.validLength);
        EXPECT_EQ(view.count, c.count);
        EXPECT_EQ(view.hiddenAxis, c.hiddenAxis);
        EXPECT_EQ(view.timeAxis, 3 - c.hiddenAxis);
        EXPECT_EQ(view.hiddenSize, 1024);
        EXPECT_EQ(view.hiddenStride, output.strides()[static_cast<std::size_t>(c.hiddenAxis)]);
        EXPECT_EQ(view.timeStride, output.strides()[static_cast<std::size_t>(3 - c.hiddenAxis)]);
    }
}

TEST(EncoderFrameView, RefusesOutputsTheJointCannotTake)
{
    struct Case {
        MultiArray::Shape shape;
        DataType type;
        std::int64_t validLength;
        const char* detail;
    };
    // Each case trips one check: a rank other than 3, a batch other than 1, no axis of size 1024,
    // a zero valid length or zero frames, and a type other than float32.
    const Case cases[] = {
        { { 1024, 188 }, DataType::float32, 188, "Invalid encoder output shape: [1024, 188]" },
        { { 2, 1024, 188 }, DataType::float32, 188, "Unsupported batch dimension: 2" },
        { { 1, 512, 188 }, DataType::float32, 188, "Encoder hidden size mismatch: [1, 512, 188]" },
        { { 1, 1024, 188 }, DataType::float32, 0, "Encoder output has no frames" },
        { { 1, 1024, 0 }, DataType::float32, 10, "Encoder output has no frames" },
        { { 1, 1024, 188 }, DataType::float16, 188, "Unsupported encoder output type: Float16" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail);
        try {
            EncoderFrameView(MultiArray(c.shape, c.type), c.validLength);
            ADD_FAILURE() << "no error";
        } catch (const ASRError& error) {
            EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed);
            EXPECT_EQ(error.detail(), c.detail);
        }
    }
}

TEST(EncoderFrameView, CopiesAFrameOfEitherLayoutIntoAStridedDestination)
{
    const MultiArray layouts[] = { numberedOutput({ 1, 1024, 5 }, 1), numberedOutput({ 1, 5, 1024 }, 2) };
    for (const MultiArray& output : layouts) {
        SCOPED_TRACE(output.shapeString());
        const EncoderFrameView view(output, 5);
        // Stride 1 packs the frame contiguously. Stride 16 puts element j at index 16j, so the
        // last element lands at 16368, inside the buffer of 1024 * 16 floats.
        for (const std::int64_t stride : { 1, 16 }) {
            std::vector<float> destination(1024 * 16, -1.0f);
            view.copyFrame(3, destination.data(), stride);
            for (int j = 0; j < 1024; ++j) {
                ASSERT_EQ(destination[static_cast<std::size_t>(j * stride)], 30000 + j) << "stride " << stride;
            }
            if (stride == 16) {
                EXPECT_EQ(destination[1], -1.0f); // the padding between elements is left alone
            }
        }
    }
}

TEST(EncoderFrameView, RefusesFramesOutsideTheValidLength)
{
    const EncoderFrameView view(MultiArray({ 1, 1024, 10 }, DataType::float32), 4);
    std::vector<float> destination(1024, 7.0f);
    // A negative index, the index equal to the valid length, and an index still inside the array
    // but past the valid length are each refused. The check after the loop shows nothing was
    // written.
    for (const std::int64_t index : { -1, 4, 9 }) {
        try {
            view.copyFrame(index, destination.data(), 1);
            ADD_FAILURE() << "no error for " << index;
        } catch (const ASRError& error) {
            EXPECT_EQ(error.detail(), "Encoder frame index out of range: " + std::to_string(index));
        }
    }
    EXPECT_EQ(destination[0], 7.0f);
}

TEST(EncoderFrameView, RefusesADestinationStrideBeyond32Bits)
{
    const EncoderFrameView view(MultiArray({ 1, 1024, 2 }, DataType::float32), 2);
    float destination[1] = { 0 };
    try {
        // 2^31 is the first stride too large for a signed 32-bit integer.
        view.copyFrame(0, destination, std::int64_t { 1 } << 31);
        ADD_FAILURE() << "no error";
    } catch (const ASRError& error) {
        EXPECT_EQ(error.detail(), "Destination stride exceeds supported range");
    }
}

} // namespace
