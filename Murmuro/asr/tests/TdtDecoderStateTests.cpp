/*
 * Checks the state the TDT decoder carries from one window to the next. A made state holds two
 * zeroed float32 [2, 1, 640] arrays that are ANE-aligned, and it carries no token, decoder output
 * or time jump. Copies share array storage, so reset zeroes the buffers in place and every copy
 * sees it. update takes only the outputs that a provider actually holds.
 */
#include "Murmuro/asr/TdtDecoderState.h"

#include <gtest/gtest.h>

using Murmuro::TdtDecoderState;
using Platform::ml::DataType;
using Platform::ml::FeatureValue;
using Platform::ml::MultiArray;

namespace {

void fill(MultiArray& array, double value)
{
    for (std::int64_t i = 0; i < array.count(); ++i) {
        array.setValue(i, value);
    }
}

bool allEqual(const MultiArray& array, double value)
{
    for (std::int64_t i = 0; i < array.count(); ++i) {
        if (array.value(i) != value) {
            return false;
        }
    }
    return true;
}

TEST(TdtDecoderState, StartsZeroedAndAlignedWithNothingCarried)
{
    const TdtDecoderState state = TdtDecoderState::make();
    for (const MultiArray* array : { &state.hiddenState, &state.cellState }) {
        EXPECT_EQ(array->shape(), (MultiArray::Shape { 2, 1, 640 }));
        EXPECT_EQ(array->dataType(), DataType::float32);
        EXPECT_TRUE(array->isANEAligned());
        EXPECT_TRUE(allEqual(*array, 0));
    }
    EXPECT_TRUE(state.isFresh());
    EXPECT_FALSE(state.timeJump);
}

TEST(TdtDecoderState, CopiesShareTheArraysAndResetZeroesThemInPlace)
{
    TdtDecoderState state;
    // The copy is taken before the fills, so the original reading 3 shows that the copy shares the
    // original's buffers.
    TdtDecoderState copy = state;
    fill(copy.hiddenState, 3);
    fill(copy.cellState, 4);
    EXPECT_TRUE(allEqual(state.hiddenState, 3));

    state.lastToken = 5;
    state.predictorOutput = MultiArray({ 1, 640, 1 }, DataType::float32);
    state.timeJump = 2;
    state.reset();

    EXPECT_TRUE(allEqual(copy.hiddenState, 0));
    EXPECT_TRUE(allEqual(copy.cellState, 0));
    // The pointer is unchanged, so reset wrote zeros into the shared buffers rather than replacing
    // them.
    EXPECT_EQ(state.hiddenState.dataPointer(), copy.hiddenState.dataPointer());
    EXPECT_TRUE(state.isFresh());
    EXPECT_FALSE(state.timeJump);
}

TEST(TdtDecoderState, UpdateTakesTheStateOutputsThatArePresent)
{
    TdtDecoderState state;
    state.lastToken = 9;
    const MultiArray originalCell = state.cellState;
    const MultiArray newHidden({ 2, 1, 640 }, DataType::float32);
    // Only h_out is given, so the hidden array becomes that very array while the cell array and
    // lastToken stay as they were.
    state.update(Platform::ml::DictionaryFeatureProvider({ { "h_out", FeatureValue::withMultiArray(newHidden) } }));

    EXPECT_EQ(state.hiddenState.dataPointer(), newHidden.dataPointer());
    EXPECT_EQ(state.cellState.dataPointer(), originalCell.dataPointer());
    EXPECT_EQ(state.lastToken, 9);
}

} // namespace
