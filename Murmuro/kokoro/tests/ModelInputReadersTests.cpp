/*
 * Checks how inferTokenLength and refDim read the last dimension of a model's "input_ids" and
 * "ref_s" input descriptions. Each falls back to its own default, 124 for token length and 256 for
 * the reference dimension, when the input is missing or its last dimension is not a usable size.
 */
#include "Murmuro/kokoro/KokoroSynthesizerModels.h"
#include "Murmuro/kokoro/tests/KokoroFoundationTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using KokoroFoundationTesting::DescribedModel;
using Platform::ml::DataType;
using Platform::ml::FeatureDescription;

// One shape used for both inputs, with the token length and reference dimension each reader is
// expected to return.
struct InputReaderCase {
    const char* label;
    Platform::ml::MultiArray::Shape shape;
    int tokenLength;
    int referenceDimension;
};

TEST(ModelInputReadersTests, TheLastDimensionIsUsedOnlyWhenItIsAUsableSize)
{
    // A positive last dimension in a shape of two or three entries is used as it is; the shape
    // {1}, an empty shape, zero, -1 and a value above INT_MAX all fall back to the defaults.
    const InputReaderCase cases[] = {
        { "two dimensions", { 1, 249 }, 249, 249 },
        { "three dimensions", { 1, 2, 64 }, 64, 64 },
        { "one dimension", { 1 }, 124, 256 },
        { "no dimension", {}, 124, 256 },
        { "zero", { 1, 0 }, 124, 256 },
        { "any size", { 1, -1 }, 124, 256 },
        { "beyond int", { 1, std::int64_t { std::numeric_limits<int>::max() } + 1 }, 124, 256 },
    };
    for (const auto& c : cases) {
        const DescribedModel model({
            { .name = "input_ids", .shape = c.shape, .dataType = DataType::int32 },
            { .name = "ref_s", .shape = c.shape, .dataType = DataType::float32 },
        });
        EXPECT_EQ(Murmuro::KokoroSynthesizer::inferTokenLength(model), c.tokenLength) << c.label;
        EXPECT_EQ(Murmuro::KokoroSynthesizer::refDim(model), c.referenceDimension) << c.label;
    }
}

TEST(ModelInputReadersTests, AModelWithoutTheInputsGetsTheDefaults)
{
    const DescribedModel undescribed({});
    EXPECT_EQ(Murmuro::KokoroSynthesizer::inferTokenLength(undescribed), 124);
    EXPECT_EQ(Murmuro::KokoroSynthesizer::refDim(undescribed), 256);
    // Inputs are found by exact name, so "ids" and "style" are ignored even though their shapes
    // would be usable.
    const DescribedModel otherInputs({ { .name = "ids", .shape = { 1, 50 } }, { .name = "style", .shape = { 1, 8 } } });
    EXPECT_EQ(Murmuro::KokoroSynthesizer::inferTokenLength(otherInputs), 124);
    EXPECT_EQ(Murmuro::KokoroSynthesizer::refDim(otherInputs), 256);
}

} // namespace
