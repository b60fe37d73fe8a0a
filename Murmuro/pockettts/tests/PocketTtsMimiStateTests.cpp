/*
 * Tests how PocketTtsSynthesizer loads the Mimi decoder's initial state and how runMimiDecoder
 * carries that state forward. loadMimiInitialState reads constants_bin/manifest.json, takes each
 * entry under "mimi_init_state" as a shape and a byte count, and reads the matching file under
 * constants_bin/mimi_init_state. Sizes are checked before anything is allocated, and declarations
 * without data are zero-filled. runMimiDecoder takes the state by reference, reads its tensors,
 * and replaces each state in mimiStateMapping with its mapped output, so successive calls chain.
 * The state stays untouched when the audio output is missing or short. Toy decoders are written
 * once per suite, and manifests are rewritten in each test.
 */
#include "Murmuro/pockettts/PocketTTSError.h"
#include "Murmuro/pockettts/PocketTtsSynthesizer.h"
#include "Murmuro/testing/PocketTtsTestFiles.h"
#include "Murmuro/testing/PocketTtsTestModels.h"
#include "Murmuro/testing/ScriptedModel.h"
#include "Murmuro/testing/TestFiles.h"
#include "Platform/json/Json.h"
#include "Platform/testing/ScratchDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Murmuro::PocketTTSError;
using Murmuro::testing::PocketTtsTestModels;
using Murmuro::testing::ScriptedModel;
using Platform::ml::FeatureMap;
using Platform::ml::MultiArray;
using Synthesizer = Murmuro::PocketTtsSynthesizer;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Reads every element of the named tensor as float in flat index order; at() throws when the state
// has no tensor of that name, which fails the test.
std::vector<float> valuesOf(const Synthesizer::MimiState& state, const std::string& name)
{
    const MultiArray& array = state.tensors.at(name).multiArrayValue();
    std::vector<float> values;
    for (std::int64_t index = 0; index < array.count(); ++index) {
        values.push_back(static_cast<float>(array.value(index)));
    }
    return values;
}

// Takes the values by copy and returns each one raised by amount.
std::vector<float> plus(std::vector<float> values, float amount)
{
    for (float& value : values) {
        value += amount;
    }
    return values;
}

class PocketTtsMimiStateTests : public ::testing::Test {
protected:
    std::filesystem::path constants(const std::string& name) const { return repository / "constants_bin" / name; }

    void writeManifest(const Platform::json::Json& manifest) const
    {
        // Writes the given JSON as the manifest the loader reads.
        Murmuro::testing::writeFile(constants("manifest.json"), manifest.dump());
    }

    // A manifest holding only `entries` under "mimi_init_state".
    void writeEntries(const Platform::json::Json& entries) const { writeManifest({ { "mimi_init_state", entries } }); }

    // Written once for the whole suite.
    static std::shared_ptr<Platform::ml::Model> load(const std::string& name)
    {
        static const ScratchDirectory models;
        // A static local is initialized once, so the full toy decoder and one lacking the var_479
        // output are written on the first call only; each call then loads the named one.
        [[maybe_unused]] static const bool written = [] {
            PocketTtsTestModels::writeMimiDecoder(models / "mimi.mlmodelc");
            PocketTtsTestModels::writeMimiDecoder(models / "mimi-without-var_479.mlmodelc", { "var_479" });
            return true;
        }();
        return Platform::ml::Model::load(models / name);
    }

    // Each test gets an empty folder of its own.
    ScratchDirectory folder;
    const std::filesystem::path repository = folder / "pocket-tts";
};

TEST_F(PocketTtsMimiStateTests, LoadsEveryDeclaredTensorAndStartsMissingOffsetsAtZero)
{
    auto tensors = PocketTtsTestModels::mimiStateValues();
    // attn0_offset gets a non-zero value and "extra" is an arbitrary name, showing declared
    // tensors are loaded whatever their name.
    tensors["attn0_offset"] = { 7.0f };
    tensors["extra"] = { 1.0f, 2.0f, 3.0f };
    PocketTtsTestModels::writeMimiInitialState(repository, tensors);

    const auto state = Synthesizer::loadMimiInitialState(repository);

    // The count includes the offsets that were declared nowhere and created by the loader.
    EXPECT_EQ(state.tensors.size(), 27u);
    for (const auto& [name, values] : tensors) {
        EXPECT_EQ(valuesOf(state, name), values) << name;
        // Each written tensor keeps its file's values and gets the shape [1, n] for its n values.
        EXPECT_EQ(state.tensors.at(name).multiArrayValue().shape(),
            (MultiArray::Shape { 1, static_cast<std::int64_t>(values.size()) }));
    }
    // Offsets absent from the manifest are still created as the single value 0 with shape [1].
    for (const char* offset : { "attn0_end_offset", "attn1_offset", "attn1_end_offset" }) {
        EXPECT_EQ(state.tensors.at(offset).multiArrayValue().shape(), (MultiArray::Shape { 1 })) << offset;
        EXPECT_EQ(valuesOf(state, offset), std::vector<float> { 0.0f }) << offset;
    }
}

TEST_F(PocketTtsMimiStateTests, EmptyDeclarationsAreMadeWithoutTheirFileAndMalformedOnesAreSkipped)
{
    // No tensor files exist here: zero_bytes is filled with six zeros for its 2 × 3 shape without
    // reading a file, and zero_dimension becomes an empty [1, 0] tensor; each other entry is
    // malformed in exactly one way.
    writeEntries({
        { "zero_bytes", { { "shape", { 2, 3 } }, { "bytes", 0 } } },
        { "zero_dimension", { { "shape", { 1, 0 } }, { "bytes", 8 } } },
        { "not_an_object", { 1, 2 } },
        { "no_shape", { { "bytes", 8 } } },
        { "text_dimension", { { "shape", { 1, "2" } }, { "bytes", 8 } } },
        { "no_bytes", { { "shape", { 1, 2 } } } },
        { "fractional_bytes", { { "shape", { 1, 2 } }, { "bytes", 8.5 } } },
    });
    const auto state = Synthesizer::loadMimiInitialState(repository);

    EXPECT_EQ(state.tensors.size(), 6u);
    EXPECT_EQ(state.tensors.at("zero_bytes").multiArrayValue().shape(), (MultiArray::Shape { 2, 3 }));
    EXPECT_EQ(valuesOf(state, "zero_bytes"), std::vector<float>(6, 0.0f));
    EXPECT_EQ(state.tensors.at("zero_dimension").multiArrayValue().shape(), (MultiArray::Shape { 1, 0 }));
    // An entry without a shape yields no tensor at all.
    EXPECT_FALSE(state.tensors.contains("no_shape"));
}

TEST_F(PocketTtsMimiStateTests, AManifestWithoutAnObjectOfStatesFails)
{
    const std::string message = "Processing failed: Failed to parse mimi_init_state from manifest.json";
    // mimi_init_state as an array, a manifest that is itself an array, and a manifest without the
    // key all fail with the same message.
    for (const auto& manifest : { Platform::json::Json { { "mimi_init_state", Platform::json::Json::array() } },
             Platform::json::Json::array({ 1 }),
             Platform::json::Json { { "other", Platform::json::Json::object() } } }) {
        writeManifest(manifest);
        EXPECT_THAT(
            [&] { Synthesizer::loadMimiInitialState(repository); }, ThrowsMessage<PocketTTSError>(StrEq(message)))
            << manifest.dump();
    }
    Murmuro::testing::writeFile(constants("manifest.json"), "{not json");
    // Malformed JSON and a missing manifest surface as the JSON decoder's and the file system's
    // own errors, not as PocketTTSError.
    EXPECT_THROW(Synthesizer::loadMimiInitialState(repository), Platform::json::DecodingError);
    std::filesystem::remove(constants("manifest.json"));
    EXPECT_THROW(Synthesizer::loadMimiInitialState(repository), std::filesystem::filesystem_error);
}

TEST_F(PocketTtsMimiStateTests, ATensorFileMustMatchItsDeclaredBytesAndShape)
{
    // The shape [1, 4] is four floats, 16 bytes. Each case breaks one agreement: the file holds 12
    // or 20 bytes against 16 declared, 12 bytes are declared for that 16-byte shape, or 16 bytes
    // are declared for the 8-byte shape [1, 2].
    const struct {
        const char* name;
        Platform::json::Json shape;
        int bytes;
        std::size_t fileValues;
    } cases[] = {
        { "file shorter than declared", { 1, 4 }, 16, 3 },
        { "file longer than declared", { 1, 4 }, 16, 5 },
        { "bytes not the shape's", { 1, 4 }, 12, 3 },
        { "bytes beyond the shape", { 1, 2 }, 16, 4 },
    };
    for (const auto& c : cases) {
        writeEntries({ { "conv0_prev", { { "shape", c.shape }, { "bytes", c.bytes } } } });
        Murmuro::testing::writeFloats(
            constants("mimi_init_state/conv0_prev.bin"), std::vector<float>(c.fileValues, 1.0f));
        try {
            Synthesizer::loadMimiInitialState(repository);
            // Reaching this line means the bad tensor was accepted, which each case forbids.
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const PocketTTSError& error) {
            EXPECT_EQ(error.kind(), PocketTTSError::Kind::processingFailed) << c.name;
        }
    }
    std::filesystem::remove(constants("mimi_init_state/conv0_prev.bin"));
    // When the declaration and shape agree but the file is missing, the file system's error is
    // thrown.
    writeEntries({ { "conv0_prev", { { "shape", { 1, 4 } }, { "bytes", 16 } } } });
    EXPECT_THROW(Synthesizer::loadMimiInitialState(repository), std::filesystem::filesystem_error);
}

TEST_F(PocketTtsMimiStateTests, ADeclaredSizeIsCheckedBeforeItsStorageIsAllocated)
{
    // 2^60 values: no machine can allocate them, so a loader that tried
    // would fail with the platform's allocation error instead.
    const Platform::json::Json huge = { std::int64_t { 1 } << 30, std::int64_t { 1 } << 30 };
    // 2^62 declared bytes is 2^60 floats × 4, so the declaration agrees with its shape and only
    // the file's 16 bytes reveal the mismatch; the messages show the check comes before
    // allocation.
    const struct {
        const char* name;
        Platform::json::Json shape;
        std::int64_t bytes;
        std::string message;
    } cases[] = {
        { "a file far shorter than declared", huge, std::int64_t { 1 } << 62,
            "Processing failed: Mimi initial state conv0_prev.bin holds 16 bytes; the manifest declares "
            "4611686018427387904 bytes for the shape [1073741824, 1073741824]" },
        { "no data for a huge shape", huge, 0,
            "Processing failed: Mimi initial state conv0_prev declares the shape [1073741824, 1073741824] without "
            "data, larger than any decoder state" },
        { "no data for one value more than 2^24", { 1, (1 << 24) + 1 }, 0,
            "Processing failed: Mimi initial state conv0_prev declares the shape [1, 16777217] without data, larger "
            "than any decoder state" },
    };
    // One 16-byte file serves every case.
    Murmuro::testing::writeFloats(constants("mimi_init_state/conv0_prev.bin"), std::vector<float>(4, 1.0f));
    for (const auto& c : cases) {
        writeEntries({ { "conv0_prev", { { "shape", c.shape }, { "bytes", c.bytes } } } });
        EXPECT_THAT(
            [&] { Synthesizer::loadMimiInitialState(repository); }, ThrowsMessage<PocketTTSError>(StrEq(c.message)))
            << c.name;
    }
    // Exactly 2^24 values, 16,777,216, is still accepted and zero-filled, so 2^24 is the largest
    // shape allowed without data.
    writeEntries({ { "conv0_prev", { { "shape", { 1, 1 << 24 } }, { "bytes", 0 } } } });
    EXPECT_EQ(
        Synthesizer::loadMimiInitialState(repository).tensors.at("conv0_prev").multiArrayValue().count(), 1 << 24);
}

TEST_F(PocketTtsMimiStateTests, AStateNameThatWouldLeaveTheFolderIsNotRead)
{
    // Starting from constants_bin/mimi_init_state, "../../escape" leads to this file in the
    // repository root, so the file exists and only the name check keeps it from being read.
    Murmuro::testing::writeFloats(repository / "escape.bin", { 1.0f, 2.0f });
    writeEntries({ { "../../escape", { { "shape", { 1, 2 } }, { "bytes", 8 } } } });
    EXPECT_THAT([&] { Synthesizer::loadMimiInitialState(repository); },
        ThrowsMessage<PocketTTSError>(StrEq("Processing failed: Invalid Mimi initial state name: ../../escape")));
}

TEST_F(PocketTtsMimiStateTests, DecoderSpreadsTheLatentAndCarriesEveryMappedStateForward)
{
    auto tensors = PocketTtsTestModels::mimiStateValues();
    tensors["unmapped"] = { 4.0f };
    PocketTtsTestModels::writeMimiInitialState(repository, tensors);
    auto state = Synthesizer::loadMimiInitialState(repository);
    // The handle to an unmapped tensor is kept so the test can check later that decoding leaves
    // that very object in place.
    const auto unmapped = state.tensors.at("unmapped");
    const auto model = load("mimi.mlmodelc");
    // 33 values, of which only the first 32 appear in the audio.
    std::vector<float> latent(33);
    for (std::size_t j = 0; j < latent.size(); ++j) {
        latent[j] = static_cast<float>(j) * 0.5f;
    }

    const auto audio = Synthesizer::runMimiDecoder(latent, state, *model);
    // A second run on the same state, so the checks below see state written by the first run.
    Synthesizer::runMimiDecoder(latent, state, *model);

    ASSERT_EQ(audio.size(), 1920u);
    for (std::size_t i = 0; i < audio.size(); ++i) {
        // Sample i is latent[i mod 32], so the 33rd value never appears; for example sample 33 is
        // latent[1] = 0.5.
        ASSERT_EQ(audio[i], latent[i % 32]) << i;
    }
    for (const auto& [name, output] : Synthesizer::mimiStateMapping) {
        // Mapped states the test did not write start from [0], as the loader creates them; after
        // two runs each holds its start plus 2.
        const auto initial = tensors.contains(name) ? tensors.at(name) : std::vector<float> { 0.0f };
        EXPECT_EQ(valuesOf(state, name), plus(initial, 2.0f)) << name;
    }
    // A tensor outside the mapping stays the same object and is neither replaced nor copied.
    EXPECT_TRUE(state.tensors.at("unmapped").isSameObject(unmapped));
}

TEST_F(PocketTtsMimiStateTests, AMissingStateOutputIsNamedWithTheStateItFeeds)
{
    PocketTtsTestModels::writeMimiInitialState(repository, PocketTtsTestModels::mimiStateValues());
    auto state = Synthesizer::loadMimiInitialState(repository);
    EXPECT_THAT(
        [&] {
            // With var_479 missing, the error names both the missing output and attn1_cache, the
            // state it would have fed.
            Synthesizer::runMimiDecoder(std::vector<float>(32, 1.0f), state, *load("mimi-without-var_479.mlmodelc"));
        },
        ThrowsMessage<PocketTTSError>(
            StrEq("Processing failed: Missing Mimi state output: var_479 (for attn1_cache)")));
}

TEST_F(PocketTtsMimiStateTests, AMissingOrShortAudioOutputLeavesTheStateAsItWas)
{
    PocketTtsTestModels::writeMimiInitialState(repository, PocketTtsTestModels::mimiStateValues());
    auto state = Synthesizer::loadMimiInitialState(repository);
    // A copy of the map of tensor handles, for comparing identities after each failed run.
    const auto before = state.tensors;
    const struct {
        const char* name;
        std::optional<MultiArray::Shape> audio;
        std::string message;
    } cases[] = {
        { "missing", std::nullopt, "Processing failed: Missing Mimi audio output" },
        { "short", MultiArray::Shape { 1, 1919 },
            "Processing failed: Output 'var_821' holds 1919 values, expected at least 1920" },
    };
    for (const auto& c : cases) {
        // A scripted decoder that returns every mapped state output filled with 9, and an audio
        // output var_821 that is absent or one value short of 1,920.
        const ScriptedModel model([&](const Platform::ml::FeatureProvider&) {
            FeatureMap outputs;
            for (const auto& [name, output] : Synthesizer::mimiStateMapping) {
                outputs.insert_or_assign(
                    output, Platform::ml::FeatureValue::withMultiArray(ScriptedModel::filledArray({ 1 }, 9)));
            }
            if (c.audio) {
                outputs.insert_or_assign(
                    "var_821", Platform::ml::FeatureValue::withMultiArray(ScriptedModel::filledArray(*c.audio, 0)));
            }
            return outputs;
        });
        EXPECT_THAT([&] { Synthesizer::runMimiDecoder(std::vector<float>(32, 1.0f), state, model); },
            ThrowsMessage<PocketTTSError>(StrEq(c.message)))
            << c.name;
        for (const auto& [name, value] : before) {
            // Valid state outputs were returned, yet no state tensor was replaced, so the state
            // only changes after the audio output passes its checks.
            EXPECT_TRUE(state.tensors.at(name).isSameObject(value)) << c.name << " " << name;
        }
    }
}

} // namespace
