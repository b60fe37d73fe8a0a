/*
 * Unit tests for MultiArray: zero-filled dense arrays it allocates itself, arrays over caller
 * storage with padded strides, element access by logical index or by coordinates, copyData across
 * element types and layouts, the float16 helpers, views that keep their owner's storage alive, and
 * copies that share storage. Failures are checked through expectArrayError, which accepts only a
 * PlatformError in the "MultiArray" domain. Other exception types escape the helper and fail the
 * test.
 */
#include "Platform/ml/MultiArray.h"

#include "Platform/PlatformError.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using Platform::PlatformError;
using Platform::ml::DataType;
using Platform::ml::denseStrides;
using Platform::ml::MultiArray;

namespace {

// Fails the test if the action returns normally. A PlatformError from another domain is caught but
// fails the domain check.
void expectArrayError(const std::function<void()>& action)
{
    try {
        action();
        ADD_FAILURE() << "expected a PlatformError";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.domain(), "MultiArray");
    }
}

} // namespace

TEST(MultiArray, OwningArrayIsDenseZeroedAndAligned)
{
    const MultiArray array({ 2, 3, 4 }, DataType::float32);
    // Dense strides for {2, 3, 4} are built from the last dimension: 1, then 4, then 3 * 4 = 12.
    EXPECT_EQ(array.strides(), (MultiArray::Shape { 12, 4, 1 }));
    EXPECT_EQ(array.count(), 24);
    EXPECT_TRUE(array.isDense());
    EXPECT_TRUE(array.isANEAligned());
    EXPECT_EQ(array.storageSpan(), 24);
    EXPECT_EQ(array.shapeString(), "[2, 3, 4]");
    for (std::int64_t i = 0; i < array.count(); ++i) {
        ASSERT_EQ(array.value(i), 0.0) << i;
    }
}

TEST(MultiArray, PaddedStridesAddressOnlyTheirElements)
{
    constexpr float kPadding = -99.0f;
    std::vector<float> storage(32, kPadding);
    MultiArray array(storage.data(), { 2, 3 }, DataType::float32, { 16, 1 });
    EXPECT_FALSE(array.isDense());
    // The span runs to the last addressed element, at offset 1 * 16 + 2 = 18, so it is 19 and not
    // 32. The unused tail of row 1 is not counted.
    EXPECT_EQ(array.storageSpan(), 19);

    // Flat indices follow logical row-major order, skipping padding. For example, index 4 is (1,
    // 1), which is storage offset 17.
    for (std::int64_t i = 0; i < array.count(); ++i) {
        array.setValue(i, static_cast<double>(i));
    }
    for (std::int64_t row = 0; row < 2; ++row) {
        for (std::int64_t column = 0; column < 16; ++column) {
            // Only columns 0 to 2 of each row may change. Columns 3 to 15 must still hold the
            // padding value.
            const float expected = column < 3 ? static_cast<float>(row * 3 + column) : kPadding;
            EXPECT_EQ(storage[row * 16 + column], expected) << row << "," << column;
        }
    }
    // Coordinates (1, 2) are flat index 5, at offset 18.
    EXPECT_EQ(array.value({ 1, 2 }), 5.0);
    array.setValue({ 1, 0 }, 7.5);
    // Coordinates (1, 0) are flat index 3, which lands at offset 16 and not at 3.
    EXPECT_EQ(array.value(3), 7.5);

    // Index 6 equals count(), column 3 equals its dimension, and a single coordinate does not
    // match the rank of 2.
    expectArrayError([&] { array.value(6); });
    expectArrayError([&] { array.value(-1); });
    expectArrayError([&] { array.value({ 0, 3 }); });
    expectArrayError([&] { array.value(MultiArray::Shape { 0 }); });
}

TEST(MultiArray, CopyDataConvertsAcrossLayoutsAndRejectsASmallerSource)
{
    MultiArray source({ 2, 3 }, DataType::float32);
    for (std::int64_t i = 0; i < source.count(); ++i) {
        source.setValue(i, 0.5 * static_cast<double>(i));
    }
    // Each row holds 8 half values and starts as 0xFFFF, so any write to padding would show.
    std::vector<std::uint16_t> storage(2 * 8, 0xFFFF);
    MultiArray padded(storage.data(), { 2, 3 }, DataType::float16, { 8, 1 });
    // The float32 values 0, 0.5, ..., 2.5 are exact in float16, so exact equality holds after
    // conversion.
    padded.copyData(source);
    for (std::int64_t i = 0; i < padded.count(); ++i) {
        EXPECT_EQ(padded.value(i), 0.5 * static_cast<double>(i));
    }
    // Index 3 is padding in row 0 and must be left untouched.
    EXPECT_EQ(storage[3], 0xFFFF);

    const MultiArray smaller({ 5 }, DataType::float32);
    // A 5-element source cannot fill the 6 destination elements.
    expectArrayError([&] { padded.copyData(smaller); });
}

TEST(MultiArray, LeadingFloatsFollowTheLogicalOrderInEveryLayout)
{
    std::vector<float> padded(2 * 8, -99.0f);
    MultiArray strided(padded.data(), { 2, 3 }, DataType::float32, { 8, 1 });
    MultiArray dense({ 2, 3 }, DataType::float32);
    MultiArray integers({ 2, 3 }, DataType::int32);
    for (MultiArray* array : { &strided, &dense, &integers }) {
        for (std::int64_t i = 0; i < array->count(); ++i) {
            array->setValue(i, static_cast<double>(i + 1));
        }
        // The first n elements come back as floats in logical order, whatever the strides or
        // element type. Printing isDense tells the failing arrays apart.
        EXPECT_EQ(array->leadingFloats(4), (std::vector<float> { 1, 2, 3, 4 })) << array->isDense();
        EXPECT_EQ(array->leadingFloats(0), std::vector<float> {});
        // 7 is more than the 6 elements.
        expectArrayError([&] { array->leadingFloats(7); });
        expectArrayError([&] { array->leadingFloats(-1); });
    }
}

TEST(MultiArray, Float16RoundTripsRepresentableValues)
{
    using Platform::ml::floatToHalf;
    using Platform::ml::halfToFloat;
    // In IEEE binary16, 1.0 is sign 0 with exponent 15, giving 0x3C00. 0x7BFF is the largest
    // finite value, 65504.
    EXPECT_EQ(floatToHalf(1.0f), 0x3C00);
    EXPECT_EQ(floatToHalf(-2.0f), 0xC000);
    EXPECT_EQ(halfToFloat(0x7BFF), 65504.0f);
    for (const float value : { 0.0f, 0.5f, -0.25f, 1024.0f, 65504.0f, 0.000061035156f }) {
        EXPECT_EQ(halfToFloat(floatToHalf(value)), value) << value;
    }

    MultiArray array({ 3 }, DataType::float16);
    // 1/3 has no exact float16 value, so the read-back is compared with a tolerance.
    array.setValue(0, 1.0 / 3.0);
    EXPECT_NEAR(array.value(0), 1.0 / 3.0, 1e-3);
    std::uint16_t bits;
    // The raw bits equal floatToHalf applied to the value first rounded to float.
    std::memcpy(&bits, array.dataPointer(), sizeof bits);
    EXPECT_EQ(bits, floatToHalf(static_cast<float>(1.0 / 3.0)));
}

TEST(MultiArray, ViewKeepsItsOwnersStorageAlive)
{
    bool freed = false;
    auto* storage = new float[4] { 1, 2, 3, 4 };
    auto owner = std::make_unique<MultiArray>(
        storage, MultiArray::Shape { 4 }, DataType::float32, MultiArray::Shape { 1 }, [&freed](void* data) {
            freed = true;
            delete[] static_cast<float*>(data);
        });
    // Starting at storage + 1 with stride 2, the view's two elements are storage[1] = 2 and
    // storage[3] = 4.
    auto view = std::make_unique<MultiArray>(
        MultiArray::viewInto(*owner, storage + 1, MultiArray::Shape { 2 }, MultiArray::Shape { 2 }));

    // The view still holds the storage, so the custom deleter must not run yet.
    owner.reset();
    EXPECT_FALSE(freed);
    EXPECT_EQ(view->value(0), 2.0);
    EXPECT_EQ(view->value(1), 4.0);
    EXPECT_EQ(view->dataType(), DataType::float32);

    // Releasing the last holder runs the deleter.
    view.reset();
    EXPECT_TRUE(freed);
}

TEST(MultiArray, CopiesShareStorage)
{
    const MultiArray array({ 2 }, DataType::int32);
    // The copy shares storage, so a write through it shows through the const original.
    MultiArray copy = array;
    copy.setValue(1, 42);
    EXPECT_EQ(copy.dataPointer(), array.dataPointer());
    EXPECT_EQ(array.value(1), 42.0);
}

TEST(MultiArray, ConstructorRejectsInconsistentLayouts)
{
    float storage[8] = {};
    struct Case {
        const char* what;
        MultiArray::Shape shape;
        MultiArray::Shape strides;
    };
    // Each case is rejected by the constructor before the storage is read.
    const Case cases[] = {
        { "fewer strides than dimensions", { 2, 4 }, { 1 } },
        { "more strides than dimensions", { 8 }, { 8, 1 } },
        { "negative dimension", { -2, 4 }, { 4, 1 } },
        { "negative stride", { 2, 4 }, { -4, 1 } },
        // Every count and offset of an array is computed in 64 bits.
        { "a count past 64 bits", { std::int64_t { 1 } << 32, std::int64_t { 1 } << 32 }, { 0, 0 } },
        { "a 0 before dense strides past 64 bits", { 0, std::int64_t { 1 } << 40, std::int64_t { 1 } << 40 },
            { 0, 0, 0 } },
        { "an element past 64 bits", { 4, 4 }, { std::int64_t { 1 } << 62, 1 } },
    };
    // The trace labels any failure with the case's description.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectArrayError([&] { MultiArray(storage, c.shape, DataType::float32, c.strides); });
    }
    expectArrayError([] { MultiArray({ 2, -1 }, DataType::float32); });
    expectArrayError([] { MultiArray({ 0, std::int64_t { 1 } << 40, std::int64_t { 1 } << 40 }, DataType::float32); });
    // denseStrides itself rejects the shape, since the leading stride would be 2^40 * 2^40 = 2^80.
    expectArrayError([] { denseStrides({ 0, std::int64_t { 1 } << 40, std::int64_t { 1 } << 40 }); });
    // 2^64 bytes: none, wrapped.
    expectArrayError([] { MultiArray({ std::int64_t { 1 } << 61 }, DataType::float64); });
}

TEST(MultiArray, EmptyHandleRefusesElementAccessInsteadOfCrashing)
{
    // A default handle has an empty shape, whose element product is 1.
    MultiArray empty;
    EXPECT_TRUE(empty.isNull());
    EXPECT_EQ(empty.count(), 1);
    const MultiArray one({ 1 }, DataType::float32);
    expectArrayError([&] { empty.value(0); });
    expectArrayError([&] { empty.setValue(0, 1.0); });
    expectArrayError([&] { empty.value(MultiArray::Shape {}); });
    expectArrayError([&] { empty.copyData(one); });
    // A null source is refused just as a null destination is.
    expectArrayError([&] { MultiArray({ 1 }, DataType::float32).copyData(empty); });
}
