/*
 * Tests the three ways of making ANE-aligned arrays: ANEMemoryUtils, static ANEOptimizer and an
 * ANEMemoryOptimizer instance. They must agree on layout and shared storage, and each must raise
 * its own error type. Further tests cover pooled buffers, copies into strided destinations and
 * DiarizerError texts. The expected strides and sizes encode innermost rows padded to a multiple
 * of 16 elements and allocations rounded up to whole 64-byte granules. Helpers fill arrays with
 * their logical index, read them back in logical order, and catch one exception type so its fields
 * can be checked.
 */
#include "Murmuro/shared/ANEMemoryOptimizer.h"
#include "Murmuro/shared/ANEMemoryUtils.h"
#include "Murmuro/shared/ANEOptimizer.h"
#include "Murmuro/shared/DiarizerError.h"
#include "Platform/PlatformError.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <list>
#include <numeric>
#include <vector>

using Murmuro::ANEMemoryOptimizer;
using Murmuro::ANEMemoryUtils;
using Murmuro::ANEOptimizer;
using Murmuro::DiarizerError;
using Platform::PlatformError;
using Platform::ml::DataType;
using Platform::ml::MultiArray;
using Shape = MultiArray::Shape;

namespace {

using MemoryKind = ANEMemoryUtils::ANEMemoryError::Kind;

// Far beyond any address space, so the aligned allocation itself must fail.
const Shape kUnallocatableShape { std::int64_t { 1 } << 50 };

// Element i holds first + i in logical order, so a value read back tells which index it came from;
// the zeroed allocation leaves padding at zero.
MultiArray filledArray(const Shape& shape, DataType type, double first = 0)
{
    MultiArray array = ANEMemoryUtils::createAlignedArray(shape, type, true);
    for (std::int64_t i = 0; i < array.count(); ++i) {
        array.setValue(i, first + static_cast<double>(i));
    }
    return array;
}

// Reads by logical index, so row padding never appears in the result.
std::vector<double> values(const MultiArray& array)
{
    std::vector<double> result;
    for (std::int64_t i = 0; i < array.count(); ++i) {
        result.push_back(array.value(i));
    }
    return result;
}

// An exception of another type escapes the try, and no exception at all throws runtime_error;
// either one fails the calling test.
template <typename Error> Error captureError(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& error) {
        return error;
    }
    throw std::runtime_error("expected error was not thrown");
}

} // namespace

TEST(ANEMemoryUtils, StridesPadTheInnermostRowToWholeTiles)
{
    // The innermost row is padded to a multiple of 16 elements: 100 becomes 112 and 5 × 112 = 560,
    // 17 becomes 32; a one-dimensional shape keeps stride 1 and an empty shape has no strides.
    const std::vector<std::pair<Shape, Shape>> cases {
        { { 2, 1, 640 }, { 640, 640, 1 } },
        { { 1, 240000 }, { 240000, 1 } },
        { { 3, 5, 100 }, { 560, 112, 1 } },
        { { 7 }, { 1 } },
        { { 4, 16 }, { 16, 1 } },
        { { 2, 17 }, { 32, 1 } },
        { {}, {} },
    };
    for (const auto& [shape, strides] : cases) {
        EXPECT_EQ(ANEMemoryUtils::calculateOptimalStrides(shape), strides)
            << MultiArray(shape, DataType::float32).shapeString();
        // The float16 call expects the same strides, so padding counts elements, not bytes.
        EXPECT_EQ(ANEOptimizer::calculateOptimalStrides(shape, DataType::float16), strides);
    }
}

TEST(ANEMemoryUtils, AllocationCoversThePaddedRowsInWhole64ByteGranules)
{
    struct Case {
        Shape shape;
        DataType type;
        std::size_t bytes;
    };
    // Expected sizes are outermost dimension × stride × element size, rounded up to 64 bytes and
    // never below 64: {3,5,100} float32 is 3 × 560 × 4 = 6720 = 105 × 64, 17 floats need 68 bytes
    // and get 128, and an empty shape or a zero dimension still gets 64.
    const std::vector<Case> cases {
        { { 3, 5, 100 }, DataType::float32, 6720 },
        { {}, DataType::float32, 64 },
        { { 0 }, DataType::float32, 64 },
        { { 3, 0 }, DataType::int32, 64 },
        { { 3 }, DataType::float16, 64 },
        { { 17 }, DataType::float32, 128 },
        { { 2, 1, 640 }, DataType::float64, 10240 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ANEMemoryUtils::allocationSize(c.shape, c.type), c.bytes);
    }
    EXPECT_EQ(ANEMemoryUtils::getElementSize(DataType::float16), 2u);
    EXPECT_EQ(ANEMemoryUtils::getElementSize(DataType::float64), 8u);
    EXPECT_EQ(ANEMemoryUtils::getElementSize(DataType::int32), 4u);
}

TEST(ANEMemoryUtils, EveryFrontDoorGivesAlignedArraysWithPaddedStrides)
{
    const Shape shape { 3, 5, 100 };
    const Shape strides { 560, 112, 1 };
    ANEMemoryOptimizer optimizer;
    // All three ways must yield the same shape, padded strides and alignment.
    const std::vector<MultiArray> arrays {
        ANEMemoryUtils::createAlignedArray(shape, DataType::float32, false),
        ANEOptimizer::createANEAlignedArray(shape, DataType::float32),
        optimizer.createAlignedArray(shape, DataType::float32),
    };
    for (const MultiArray& array : arrays) {
        EXPECT_TRUE(array.isANEAligned());
        EXPECT_EQ(array.shape(), shape);
        EXPECT_EQ(array.strides(), strides);
        EXPECT_EQ(array.dataType(), DataType::float32);
    }
    // Even an array with an empty shape gets aligned storage.
    EXPECT_TRUE(ANEMemoryUtils::createAlignedArray({}, DataType::int32, true).isANEAligned());
}

TEST(ANEMemoryUtils, ZeroedArraysAreZeroAcrossTheirWholeStorage)
{
    const MultiArray viaUtils = ANEMemoryUtils::createAlignedArray({ 3, 5, 100 }, DataType::float32, true);
    const MultiArray viaOptimizer = ANEMemoryOptimizer().createAlignedArray({ 3, 5, 100 }, DataType::float32);
    for (const MultiArray& array : { viaUtils, viaOptimizer }) {
        const auto* bytes = static_cast<const unsigned char*>(array.dataPointer());
        // 6720 bytes is the whole padded allocation from the size test, so padding bytes are
        // checked as well as elements.
        const std::vector<unsigned char> zeros(6720, 0);
        EXPECT_EQ(std::memcmp(bytes, zeros.data(), zeros.size()), 0);
    }
}

TEST(ANEMemoryUtils, AllocationFailuresAreMappedPerFrontDoor)
{
    // The same allocation failure surfaces as a different error for each way: allocationFailed, a
    // PlatformError in domain ANEOptimizer with code -1, and memoryAllocationFailed.
    const auto memoryError = captureError<ANEMemoryUtils::ANEMemoryError>(
        [] { ANEMemoryUtils::createAlignedArray(kUnallocatableShape, DataType::float32, false); });
    EXPECT_EQ(memoryError.kind(), MemoryKind::allocationFailed);

    const auto platformError = captureError<PlatformError>(
        [] { ANEOptimizer::createANEAlignedArray(kUnallocatableShape, DataType::float32); });
    EXPECT_EQ(platformError.domain(), "ANEOptimizer");
    EXPECT_EQ(platformError.code(), -1);
    EXPECT_STREQ(platformError.what(), "Failed to allocate ANE-aligned memory");

    const auto diarizerError = captureError<DiarizerError>(
        [] { ANEMemoryOptimizer().createAlignedArray(kUnallocatableShape, DataType::float32); });
    EXPECT_EQ(diarizerError.kind(), DiarizerError::Kind::memoryAllocationFailed);
}

TEST(ANEMemoryUtils, ArrayConstructorErrorsPassOnOrAreWrappedWithTheirText)
{
    // A negative dimension makes the MultiArray constructor fail. The utils pass its PlatformError
    // on unchanged, ANEOptimizer rewraps it with code -1 and the original text after a prefix, and
    // the optimizer turns it into memoryAllocationFailed.
    const Shape negative { 2, -3 };
    const auto passedOn
        = captureError<PlatformError>([&] { ANEMemoryUtils::createAlignedArray(negative, DataType::float32, false); });
    EXPECT_EQ(passedOn.domain(), "MultiArray");

    const auto wrapped
        = captureError<PlatformError>([&] { ANEOptimizer::createANEAlignedArray(negative, DataType::float32); });
    EXPECT_EQ(wrapped.domain(), "ANEOptimizer");
    EXPECT_EQ(wrapped.code(), -1);
    EXPECT_EQ(std::string(wrapped.what()), std::string("ANE memory allocation error: ") + passedOn.what());

    const auto diarizerError
        = captureError<DiarizerError>([&] { ANEMemoryOptimizer().createAlignedArray(negative, DataType::float32); });
    EXPECT_EQ(diarizerError.kind(), DiarizerError::Kind::memoryAllocationFailed);
}

namespace {

// offset counts elements of the source; fits says whether every way should succeed.
struct ViewCase {
    const char* name;
    MultiArray source;
    Shape shape;
    std::int64_t offset;
    bool fits;
};

// Runs one case through all three view front doors and checks each one's
// own failure.
void expectViewOutcome(const ViewCase& c)
{
    SCOPED_TRACE(c.name);
    ANEMemoryOptimizer optimizer;
    // ANEMemoryUtils takes the offset before the shape, unlike the other two.
    const std::vector<std::function<MultiArray()>> doors {
        [&] { return ANEOptimizer::createZeroCopyView(c.source, c.shape, c.offset); },
        [&] { return optimizer.createZeroCopyView(c.source, c.shape, c.offset); },
        [&] { return ANEMemoryUtils::createZeroCopyView(c.source, c.offset, c.shape); },
    };
    if (c.fits) {
        for (const auto& door : doors) {
            const MultiArray view = door();
            EXPECT_EQ(view.shape(), c.shape);
            EXPECT_EQ(view.strides(), ANEMemoryUtils::calculateOptimalStrides(c.shape));
            EXPECT_EQ(view.dataType(), c.source.dataType());
            // The view must start exactly offset elements into the source's storage, measured in
            // bytes, and carry the padded strides of its own shape.
            EXPECT_EQ(static_cast<char*>(view.dataPointer()) - static_cast<char*>(c.source.dataPointer()),
                c.offset * static_cast<std::int64_t>(ANEMemoryUtils::getElementSize(c.source.dataType())));
        }
        return;
    }
    // Out-of-bounds is reported three ways: code -2 from ANEOptimizer, invalidArrayBounds from the
    // optimizer, and invalidShape from the utils.
    const auto platformError = captureError<PlatformError>([&] { doors[0](); });
    EXPECT_EQ(platformError.domain(), "ANEOptimizer");
    EXPECT_EQ(platformError.code(), -2);
    EXPECT_STREQ(platformError.what(), "View exceeds source array bounds");
    EXPECT_EQ(captureError<DiarizerError>([&] { doors[1](); }).kind(), DiarizerError::Kind::invalidArrayBounds);
    EXPECT_EQ(captureError<ANEMemoryUtils::ANEMemoryError>([&] { doors[2](); }).kind(), MemoryKind::invalidShape);
}

} // namespace

TEST(ZeroCopyView, BoundsFollowTheStorageBothSidesSpan)
{
    const MultiArray hundred = filledArray({ 100 }, DataType::float32);
    // Rows of 20 padded to 32: 40 elements spread over 52 storage elements.
    const MultiArray padded = filledArray({ 2, 20 }, DataType::float32);
    const MultiArray halves = filledArray({ 100 }, DataType::float16);
    // An empty view may sit at offset 100, the source's end, but not at 101. A {2,20} view spans
    // 32 + 20 = 52 storage elements, so at offset 48 it ends at 100 and fits, while at 50 it would
    // end at 102.
    const std::vector<ViewCase> cases {
        { "ends exactly at the source's end", hundred, { 10 }, 90, true },
        { "one element past the end", hundred, { 10 }, 91, false },
        { "whole source", hundred, { 100 }, 0, true },
        { "negative offset", hundred, { 10 }, -1, false },
        { "empty view at the end", hundred, { 0 }, 100, true },
        { "empty view past the end", hundred, { 0 }, 101, false },
        { "padded view rows fit", hundred, { 2, 20 }, 48, true },
        { "padded view rows reach past the end", hundred, { 2, 20 }, 50, false },
        { "padded source spans its padding", padded, { 52 }, 0, true },
        { "beyond a padded source's span", padded, { 52 }, 1, false },
        { "float16 source", halves, { 10 }, 90, true },
        { "float16 source past the end", halves, { 10 }, 91, false },
    };
    for (const ViewCase& c : cases) {
        expectViewOutcome(c);
    }
}

TEST(ZeroCopyView, GivenStridesAreBoundsCheckedToo)
{
    const MultiArray source = filledArray({ 100 }, DataType::float32);
    // Strides {90,1} put the last element at 90 + 9 = 99, the source's final element, whose value
    // is 99; shifted by one it would reach index 100.
    const MultiArray view = ANEMemoryUtils::createZeroCopyView(source, 0, { 2, 10 }, Shape { 90, 1 });
    EXPECT_EQ(view.value({ 1, 9 }), 99.0);
    EXPECT_THROW(
        ANEMemoryUtils::createZeroCopyView(source, 1, { 2, 10 }, Shape { 90, 1 }), ANEMemoryUtils::ANEMemoryError);
}

TEST(ZeroCopyView, SharesTheSourcesStorage)
{
    // Each view starts at element 30, so view index 4 is source index 34 and index 5 is 35. A new
    // marker for each view keeps values left by the previous view from passing the checks.
    MultiArray source = filledArray({ 100 }, DataType::float32);
    ANEMemoryOptimizer optimizer;
    const std::vector<MultiArray> views {
        ANEOptimizer::createZeroCopyView(source, { 10 }, 30),
        optimizer.createZeroCopyView(source, { 10 }, 30),
        ANEMemoryUtils::createZeroCopyView(source, 30, { 10 }),
    };
    double marker = 1000;
    for (MultiArray view : views) {
        view.setValue(4, marker);
        EXPECT_EQ(source.value(34), marker);
        source.setValue(35, marker + 1);
        EXPECT_EQ(view.value(5), marker + 1);
        marker += 10;
    }
}

TEST(ANEOptimizer, ConvertToFloat16RefusesOtherTypes)
{
    const MultiArray ints = filledArray({ 4 }, DataType::int32);
    // Only float32 input is accepted; anything else fails with code -3 before any conversion.
    const auto error = captureError<PlatformError>([&] { ANEOptimizer::convertToFloat16(ints); });
    EXPECT_EQ(error.domain(), "ANEOptimizer");
    EXPECT_EQ(error.code(), -3);
    EXPECT_STREQ(error.what(), "Input must be float32");
}

TEST(ANEOptimizer, ConvertToFloat16KeepsEveryValueInItsLogicalPlace)
{
    // [2, 20] has padded rows: a dense conversion would put the second row
    // into the first row's padding.
    for (const Shape& shape : { Shape { 40 }, Shape { 2, 20 }, Shape { 2, 16 } }) {
        // Starting at -3.5 in steps of 1 keeps every value exact in float16, so exact equality is
        // expected; {2,16} rows need no padding and serve as the plain case.
        const MultiArray input = filledArray(shape, DataType::float32, -3.5);
        const MultiArray output = ANEOptimizer::convertToFloat16(input);
        EXPECT_EQ(output.dataType(), DataType::float16);
        EXPECT_EQ(output.shape(), shape);
        EXPECT_TRUE(output.isANEAligned());
        EXPECT_EQ(values(output), values(input)) << input.shapeString();
    }
}

TEST(ANEOptimizer, PrefetchToleratesArraysWithoutElements)
{
    // Arrays with no elements, including a default-constructed one, must be accepted as well as a
    // padded one.
    EXPECT_NO_THROW(
        ANEOptimizer::prefetchToNeuralEngine(ANEMemoryUtils::createAlignedArray({ 0 }, DataType::float32, true)));
    EXPECT_NO_THROW(ANEOptimizer::prefetchToNeuralEngine(MultiArray()));
    EXPECT_NO_THROW(ANEOptimizer::prefetchToNeuralEngine(filledArray({ 3, 20 }, DataType::float32)));
    EXPECT_NO_THROW(ANEMemoryUtils::prefetchForANE(MultiArray()));
}

namespace {

// A 16-element destination viewed inside a 32-element buffer whose other
// elements are sentinels, so writes outside the destination show up.
struct CopyFixture {
    // Buffer values are 100 + index; the destination covers buffer elements 8 through 23.
    MultiArray buffer = filledArray({ 32 }, DataType::float32, 100);
    MultiArray destination = ANEMemoryUtils::createZeroCopyView(buffer, 8, { 16 });
    ANEMemoryOptimizer optimizer;

    void fillDestination(double value)
    {
        for (std::int64_t i = 0; i < 16; ++i) {
            destination.setValue(i, value);
        }
    }

    bool sentinelsIntact() const
    {
        // Elements 7 and 24 border the destination, and 0 and 31 are the buffer's ends.
        for (std::int64_t i : { 0, 7, 24, 31 }) {
            if (buffer.value(i) != 100.0 + static_cast<double>(i)) {
                return false;
            }
        }
        return true;
    }
};

const std::vector<float> kTen { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 };

// The 16 expected destination values: kTen's leading values from offset on, untouched elsewhere,
// and zeros after the copied run when pad is set.
std::vector<double> expectedAfterCopy(std::int64_t offset, std::size_t copied, double untouched, bool pad)
{
    std::vector<double> expected(16, untouched);
    for (std::size_t i = 0; i < copied; ++i) {
        expected[static_cast<std::size_t>(offset) + i] = kTen[i];
    }
    if (pad) {
        std::fill(expected.begin() + offset + static_cast<std::int64_t>(copied), expected.end(), 0.0);
    }
    return expected;
}

} // namespace

TEST(OptimizedCopy, CopiesAtOffsetAndPadsOnlyWhenAsked)
{
    struct Case {
        std::int64_t offset;
        bool pad;
        std::size_t copied;
    };
    // Ten values at offset 10 fit only six; at offset 16, the destination's size, nothing is
    // copied or padded and no error is raised.
    for (const Case& c : { Case { 4, true, 10 }, Case { 4, false, 10 }, Case { 0, true, 10 }, Case { 10, true, 6 },
             Case { 10, false, 6 }, Case { 16, true, 0 } }) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " pad " << c.pad);
        const auto expected = expectedAfterCopy(c.offset, c.copied, 7.0, c.pad);

        CopyFixture contiguous;
        contiguous.fillDestination(7);
        contiguous.optimizer.optimizedCopy(kTen, contiguous.destination, c.offset, c.pad);
        EXPECT_EQ(values(contiguous.destination), expected);
        EXPECT_TRUE(contiguous.sentinelsIntact());

        CopyFixture iterated;
        iterated.fillDestination(7);
        iterated.optimizer.optimizedCopy(
            std::list<float>(kTen.begin(), kTen.end()), iterated.destination, c.offset, c.pad);
        EXPECT_EQ(values(iterated.destination), expected);
        EXPECT_TRUE(iterated.sentinelsIntact());
    }
}

TEST(OptimizedCopy, LeavesDestinationsOfOtherTypesAlone)
{
    ANEMemoryOptimizer optimizer;
    const MultiArray ints = filledArray({ 16 }, DataType::int32, 5);
    const auto before = values(ints);
    // A non-float32 destination raises no error and keeps its values.
    optimizer.optimizedCopy(kTen, ints, 4, true);
    EXPECT_EQ(values(ints), before);
}

TEST(OptimizedCopy, RefusesOffsetsOutsideTheDestination)
{
    // 17 is one past the destination's size, while 16 is accepted above. Rejected calls must leave
    // both the destination and the surrounding buffer untouched.
    for (std::int64_t offset : { std::int64_t { -1 }, std::int64_t { 17 }, std::int64_t { -100 } }) {
        CopyFixture fixture;
        fixture.fillDestination(7);
        const auto error = captureError<DiarizerError>(
            [&] { fixture.optimizer.optimizedCopy(kTen, fixture.destination, offset, true); });
        EXPECT_EQ(error.kind(), DiarizerError::Kind::invalidArrayBounds);
        EXPECT_EQ(values(fixture.destination), std::vector<double>(16, 7.0));
        EXPECT_TRUE(fixture.sentinelsIntact());
    }
}

TEST(OptimizedCopy, WritesPaddedDestinationsThroughTheirStrides)
{
    ANEMemoryOptimizer optimizer;
    const MultiArray destination = optimizer.createAlignedArray({ 2, 20 }, DataType::float32);
    std::vector<float> source(40);
    std::iota(source.begin(), source.end(), 1.0f);

    optimizer.optimizedCopy(source, destination, 0);

    EXPECT_EQ(values(destination), std::vector<double>(source.begin(), source.end()));
    const auto* storage = static_cast<const float*>(destination.dataPointer());
    // Storage elements 20 through 31 are the first row's padding, which the logical values must
    // skip.
    for (int padding = 20; padding < 32; ++padding) {
        EXPECT_EQ(storage[padding], 0.0f) << padding;
    }

    // Indices 19 and 20 straddle the row break, so the write must jump the padding between them;
    // padding then zeroes logical indices 21 to 39.
    optimizer.optimizedCopy(std::vector<float> { 9, 9 }, destination, 19, true);
    std::vector<double> expected(source.begin(), source.begin() + 19);
    expected.insert(expected.end(), { 9, 9 });
    expected.resize(40, 0.0);
    EXPECT_EQ(values(destination), expected);
}

TEST(ANEMemoryOptimizer, PooledBufferIsReusedWhileShapeAndTypeMatch)
{
    ANEMemoryOptimizer optimizer;
    MultiArray first = optimizer.getPooledBuffer("frames", { 2, 20 }, DataType::float32);
    first.setValue(3, 42);

    // A request with the same name, shape and type returns the same storage with its contents
    // kept.
    const MultiArray again = optimizer.getPooledBuffer("frames", { 2, 20 }, DataType::float32);
    EXPECT_EQ(again.dataPointer(), first.dataPointer());
    EXPECT_EQ(again.value(3), 42.0);

    // A different shape replaces the name's buffer with a fresh zeroed one, so asking for {2,20}
    // again allocates anew; a type change does the same.
    const MultiArray otherShape = optimizer.getPooledBuffer("frames", { 40 }, DataType::float32);
    EXPECT_NE(otherShape.dataPointer(), first.dataPointer());
    EXPECT_EQ(values(otherShape), std::vector<double>(40, 0.0));
    // first is still alive, so a new allocation cannot share its address, which makes this
    // inequality meaningful.
    EXPECT_NE(optimizer.getPooledBuffer("frames", { 2, 20 }, DataType::float32).dataPointer(), first.dataPointer());

    const MultiArray current = optimizer.getPooledBuffer("frames", { 2, 20 }, DataType::float32);
    EXPECT_NE(optimizer.getPooledBuffer("frames", { 2, 20 }, DataType::int32).dataPointer(), current.dataPointer());
    // Different names never share a buffer, even with equal shape and type.
    EXPECT_NE(optimizer.getPooledBuffer("other", { 2, 20 }, DataType::int32).dataPointer(),
        optimizer.getPooledBuffer("frames", { 2, 20 }, DataType::int32).dataPointer());
}

TEST(ANEMemoryOptimizer, InitializeAndClearReplaceTheBuffers)
{
    ANEMemoryOptimizer optimizer;
    MultiArray pooled = optimizer.getPooledBuffer("state", { 4 }, DataType::float32);
    pooled.setValue(0, 1);

    // Initialising replaces the buffer even when shape and type already match, and leaves the new
    // one zeroed.
    optimizer.initializePooledBuffer("state", { 4 }, DataType::float32);
    const MultiArray initialized = optimizer.getPooledBuffer("state", { 4 }, DataType::float32);
    EXPECT_NE(initialized.dataPointer(), pooled.dataPointer());
    EXPECT_EQ(values(initialized), std::vector<double>(4, 0.0));
    EXPECT_EQ(pooled.value(0), 1.0) << "an array a caller still holds lives on";

    optimizer.clearBufferPool();
    // initialized is still held, so the allocation after clearing must land at a different
    // address.
    EXPECT_NE(optimizer.getPooledBuffer("state", { 4 }, DataType::float32).dataPointer(), initialized.dataPointer());
}

TEST(ANEMemoryOptimizer, FailedPoolAllocationLeavesThePoolUnchanged)
{
    ANEMemoryOptimizer optimizer;
    const MultiArray pooled = optimizer.getPooledBuffer("buffer", { 8 }, DataType::float32);
    // A failed allocation, whether through get or initialize, reports memoryAllocationFailed and
    // keeps the existing buffer for that name.
    EXPECT_EQ(captureError<DiarizerError>([&] {
        optimizer.getPooledBuffer("buffer", kUnallocatableShape, DataType::float32);
    }).kind(),
        DiarizerError::Kind::memoryAllocationFailed);
    EXPECT_EQ(captureError<DiarizerError>([&] {
        optimizer.initializePooledBuffer("buffer", kUnallocatableShape, DataType::float32);
    }).kind(),
        DiarizerError::Kind::memoryAllocationFailed);
    EXPECT_EQ(optimizer.getPooledBuffer("buffer", { 8 }, DataType::float32).dataPointer(), pooled.dataPointer());
}

TEST(DiarizerError, DescriptionsAreTheFixedTexts)
{
    const std::vector<std::pair<DiarizerError, std::string>> cases {
        { DiarizerError::processingFailed("x"), "Processing failed: x" },
        { DiarizerError::processingFailed(""), "Processing failed: " },
        { DiarizerError::notInitialized(), "Diarization system not initialized. Call initialize() first." },
        { DiarizerError::modelDownloadFailed(), "Failed to download required models." },
        { DiarizerError::modelCompilationFailed(), "Failed to compile models." },
        { DiarizerError::embeddingExtractionFailed(), "Failed to extract speaker embedding from audio." },
        { DiarizerError::invalidAudioData(), "Invalid audio data provided." },
        { DiarizerError::memoryAllocationFailed(), "Failed to allocate ANE-aligned memory." },
        { DiarizerError::invalidArrayBounds(), "Array bounds exceeded for zero-copy view." },
    };
    for (const auto& [error, description] : cases) {
        // what() and errorDescription() must give the same text.
        EXPECT_EQ(error.what(), description);
        EXPECT_EQ(error.errorDescription(), description);
    }
    // detail returns the text passed in, without the prefix.
    EXPECT_EQ(DiarizerError::processingFailed("bad frame").detail(), "bad frame");
}
