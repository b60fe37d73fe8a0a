/*
 * Checks the two zero-copy feature providers by object identity rather than by value. The typed
 * suite runs the same lookup checks on ZeroCopyFeatureProvider and
 * ZeroCopyDiarizerFeatureProvider, each built straight from a FeatureMap. Each provider's static
 * chain is then tested against a DictionaryFeatureProvider that plays a model's output: chain
 * takes one named source feature, exposes it under a new name, and returns an empty optional when
 * the source name is absent. The diarizer variant also merges further features, and
 * batchProvider's pairing is checked through data pointers, so any copy would make the tests fail.
 */
#include "Murmuro/shared/ZeroCopyDiarizerFeatureProvider.h"
#include "Murmuro/shared/ZeroCopyFeatureProvider.h"

#include <gtest/gtest.h>

using Murmuro::ZeroCopyDiarizerFeatureProvider;
using Murmuro::ZeroCopyFeatureProvider;
using Platform::ml::DataType;
using Platform::ml::DictionaryFeatureProvider;
using Platform::ml::FeatureMap;
using Platform::ml::FeatureValue;
using Platform::ml::MultiArray;

namespace {

// Builds a one-dimensional float32 array value of count elements; the tests compare values by
// identity, so the size only has to make each value a distinct object.
FeatureValue arrayValue(std::int64_t count)
{
    return FeatureValue::withMultiArray(MultiArray({ count }, DataType::float32));
}

// Empty fixture that exists only so TYPED_TEST_SUITE can run every test below once per provider
// type.
template <typename Provider> class FeatureProviderTest : public testing::Test {
};

using Providers = testing::Types<ZeroCopyFeatureProvider, ZeroCopyDiarizerFeatureProvider>;
TYPED_TEST_SUITE(FeatureProviderTest, Providers);

} // namespace

TYPED_TEST(FeatureProviderTest, HandsOutTheStoredValuesByName)
{
    const FeatureValue audio = arrayValue(4);
    const FeatureValue length = arrayValue(1);
    const TypeParam provider(FeatureMap { { "audio_signal", audio }, { "audio_length", length } });

    EXPECT_EQ(provider.featureNames(), (std::set<std::string> { "audio_length", "audio_signal" }));
    ASSERT_TRUE(provider.featureValue("audio_signal").has_value());
    // isSameObject shows the provider hands out the stored FeatureValue itself, not an equal copy.
    EXPECT_TRUE(provider.featureValue("audio_signal")->isSameObject(audio));
    EXPECT_FALSE(provider.featureValue("encoder").has_value());

    // An empty map is accepted and yields no names, not an error.
    const TypeParam empty(FeatureMap {});
    EXPECT_TRUE(empty.featureNames().empty());
}

TEST(ZeroCopyFeatureProvider, ChainPassesTheSourcesValueObjectOn)
{
    const FeatureValue encoder = arrayValue(8);
    const DictionaryFeatureProvider output(FeatureMap { { "encoder", encoder }, { "encoder_length", arrayValue(1) } });

    const auto chained = ZeroCopyFeatureProvider::chain(output, "encoder", "encoder_step");
    ASSERT_TRUE(chained.has_value());
    EXPECT_EQ(chained->featureNames(), std::set<std::string> { "encoder_step" });
    EXPECT_TRUE(chained->featureValue("encoder_step")->isSameObject(encoder));

    // A source name missing from the output gives an empty optional instead of a provider with no
    // features.
    EXPECT_FALSE(ZeroCopyFeatureProvider::chain(output, "decoder", "decoder_step").has_value());
}

TEST(ZeroCopyDiarizerFeatureProvider, ChainSetsTheInputOverTheFurtherFeatures)
{
    const FeatureValue segments = arrayValue(8);
    // Same shape as segments but a separate object, so the identity check can tell which of the
    // two ended up under "input".
    const FeatureValue staleSegments = arrayValue(8);
    const FeatureValue mask = arrayValue(8);
    const DictionaryFeatureProvider output(FeatureMap { { "segments", segments } });

    // The further features already hold an "input", and the chained source value is expected to
    // override it while "mask" passes through unchanged.
    const auto chained = ZeroCopyDiarizerFeatureProvider::chain(
        output, "segments", "input", FeatureMap { { "input", staleSegments }, { "mask", mask } });
    ASSERT_TRUE(chained.has_value());
    EXPECT_EQ(chained->featureNames(), (std::set<std::string> { "input", "mask" }));
    EXPECT_TRUE(chained->featureValue("input")->isSameObject(segments));
    EXPECT_TRUE(chained->featureValue("mask")->isSameObject(mask));

    // Even with further features supplied, a missing source name makes the whole chain fail.
    EXPECT_FALSE(ZeroCopyDiarizerFeatureProvider::chain(output, "embeddings", "input",
        FeatureMap { { "mask",
            mask } }).has_value());
}

TEST(ZeroCopyDiarizerFeatureProvider, BatchPairsWaveformsWithMasksUpToTheShorterList)
{
    const std::vector<MultiArray> waveforms {
        MultiArray({ 16 }, DataType::float32),
        MultiArray({ 16 }, DataType::float32),
        MultiArray({ 16 }, DataType::float32),
    };
    const std::vector<MultiArray> masks {
        MultiArray({ 4 }, DataType::float32),
        MultiArray({ 4 }, DataType::float32),
    };

    // Three waveforms against two masks: the pairing stops at the shorter list, so index 2 of the
    // waveforms is left out.
    const auto batch = ZeroCopyDiarizerFeatureProvider::batchProvider(waveforms, masks);
    ASSERT_EQ(batch.size(), 2u);
    for (std::size_t i = 0; i < batch.size(); ++i) {
        EXPECT_EQ(batch[i].featureNames(), (std::set<std::string> { "mask", "waveform" }));
        EXPECT_EQ(batch[i].featureValue("waveform")->multiArrayValue().dataPointer(), waveforms[i].dataPointer());
        EXPECT_EQ(batch[i].featureValue("mask")->multiArrayValue().dataPointer(), masks[i].dataPointer());
    }
    EXPECT_TRUE(ZeroCopyDiarizerFeatureProvider::batchProvider({}, masks).empty());
}
