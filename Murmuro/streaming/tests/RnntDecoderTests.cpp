/*
 * Tests the greedy RNN-T decoder against scripted prediction and joint networks. Their outputs are
 * derived from their inputs, so each case can state the emitted tokens, the number of joint calls,
 * the last token and the carried h/c state. The remaining tests cover Tokenizer loading and
 * decoding, resetMultiArray over several data types and a strided view, and the StreamingChunkSize
 * constants checked against the mel front end. Token 1026 is the start and blank token in these
 * cases, and 1024 marks the end of an utterance.
 */
#include "Murmuro/shared/ASRError.h"
#include "Murmuro/streaming/MultiArrayReset.h"
#include "Murmuro/streaming/NeMoMelFrontEnd.h"
#include "Murmuro/streaming/RnntDecoder.h"
#include "Murmuro/streaming/StreamingChunkSize.h"
#include "Murmuro/streaming/Tokenizer.h"
#include "Murmuro/testing/ScriptedModel.h"
#include "Murmuro/testing/TestFiles.h"
#include "Platform/json/Json.h"
#include "Platform/testing/ScratchDirectory.h"

#include "EouTestModels.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace Murmuro {
using Murmuro::testing::ScriptedModel;
using Platform::ml::DataType;
using Platform::ml::FeatureMap;
using Platform::ml::FeatureProvider;
using Platform::ml::FeatureValue;
using Platform::ml::MultiArray;

namespace {

// (frame, last token) -> token; blank for every other pair.
using JointAnswers = std::map<std::pair<int, int>, int>;

// One prediction-network run: its target and the first h and c values. The defaulted == lets
// EXPECT_EQ compare whole records.
struct DecoderInput {
    int targets = 0;
    double h = 0;
    double c = 0;
    bool operator==(const DecoderInput&) const = default;
};

// The prediction network echoes its target (at the last of `steps` steps,
// -7 elsewhere), counts its runs in h and sums its targets in c; the joint
// network answers by the encoder frame (every encoder value of frame t is t)
// and the last token.
class RnntFakes {
public:
    // `steps` is the width of the decoder output's last axis. `missing` lists output names that
    // are removed from the answers to simulate a model that lacks them.
    explicit RnntFakes(JointAnswers answers, std::int64_t steps = 1, std::set<std::string> missing = {})
        : answers_(std::move(answers))
        , steps_(steps)
        , missing_(std::move(missing))
    {
    }

    // Both scripted models capture this, so the fakes must outlive the decoder.
    RnntDecoder decoder()
    {
        return RnntDecoder(
            std::make_shared<ScriptedModel>([this](const FeatureProvider& inputs) { return decode(inputs); }),
            std::make_shared<ScriptedModel>([this](const FeatureProvider& inputs) { return join(inputs); }));
    }

    // Every prediction run's inputs, in call order.
    std::vector<DecoderInput> decoderInputs;
    // Counts every joint run, including the one that throws.
    int jointCalls = 0;
    // The counter is 1 or more by the time it is compared, so the default of 0 never fails a call.
    int failAtJointCall = 0;

private:
    FeatureMap decode(const FeatureProvider& inputs)
    {
        const int target = static_cast<int>(ScriptedModel::inputValue(inputs, "targets"));
        const double h = ScriptedModel::inputValue(inputs, "h_in");
        const double c = ScriptedModel::inputValue(inputs, "c_in");
        decoderInputs.push_back({ target, h, c });
        // Only the last step carries the target; the others hold -7. A decoder that read any other
        // step would pass -7 to the joint and miss every answer.
        MultiArray output({ 1, 2, steps_ }, DataType::float32);
        for (std::int64_t channel = 0; channel < 2; ++channel) {
            for (std::int64_t step = 0; step < steps_; ++step) {
                output.setValue({ 0, channel, step }, step == steps_ - 1 ? target : -7);
            }
        }
        // h_out counts runs and c_out sums targets. For example, a reset state (0, 0) with target
        // 1026 gives h 1 and c 1026.
        FeatureMap outputs {
            { "decoder", FeatureValue::withMultiArray(output) },
            { "h_out", FeatureValue::withMultiArray(ScriptedModel::filledArray({ 1, 1, 640 }, h + 1)) },
            { "c_out", FeatureValue::withMultiArray(ScriptedModel::filledArray({ 1, 1, 640 }, c + target)) },
        };
        for (const auto& name : missing_) {
            outputs.erase(name);
        }
        return outputs;
    }

    FeatureMap join(const FeatureProvider& inputs)
    {
        // The pre-increment makes the Nth call (counting from 1) throw. For example,
        // failAtJointCall = 3 fails the third joint run.
        if (++jointCalls == failAtJointCall) {
            throw std::runtime_error("joint failed");
        }
        const auto step = inputs.featureValue("decoder_step")->multiArrayValue();
        // The decoder must pass only the last step, so the last token is channel 1's single value.
        EXPECT_EQ(step.shape(), (MultiArray::Shape { 1, 2, 1 }));
        const int frame = static_cast<int>(ScriptedModel::inputValue(inputs, "encoder_step"));
        const int last = static_cast<int>(step.value(1));
        const auto answer = answers_.find({ frame, last });
        // Any (frame, token) pair without an answer gets blank.
        const int token = answer == answers_.end() ? RnntDecoder::blankId : answer->second;
        FeatureMap outputs { { "token_id",
            FeatureValue::withMultiArray(ScriptedModel::filledArray({ 1 }, token, DataType::int32)) } };
        // Removing token_id clears the whole map, since it is the joint's only output.
        if (missing_.contains("token_id")) {
            outputs.clear();
        }
        return outputs;
    }

    JointAnswers answers_;
    std::int64_t steps_;
    std::set<std::string> missing_;
};

// [1, 3, frames] whose every value of frame t is t.
MultiArray frameNumbered(std::int64_t frames)
{
    MultiArray encoder({ 1, 3, frames }, DataType::float32);
    for (std::int64_t t = 0; t < frames; ++t) {
        for (std::int64_t i = 0; i < 3; ++i) {
            encoder.setValue({ 0, i, t }, static_cast<double>(t));
        }
    }
    return encoder;
}

} // namespace

// Worked example, "two symbols, no third question": frame 0 asks (0,1026)→5 and (0,5)→6. The
// two-symbol limit means (0,6) is never asked. Frame 1 asks (1,6)→8 and then (1,8)→blank. Frame 2
// asks one blank question. That makes 2+2+1 = 5 joint calls and the tokens {5, 6, 8}.
TEST(RnntDecoder, DecodesGreedilyUpToTwoSymbolsAFrameAndStopsAtTheEndOfUtterance)
{
    const struct {
        const char* name;
        JointAnswers answers;
        std::int64_t frames;
        std::optional<int> validOutLen;
        int skipFrames;
        std::int64_t decoderSteps;
        DecodeResult expected;
        int jointCalls;
        int lastToken;
    } cases[] = {
        { "blank everywhere", {}, 3, std::nullopt, 0, 1, { {}, false }, 3, 1026 },
        { "two symbols, no third question", { { { 0, 1026 }, 5 }, { { 0, 5 }, 6 }, { { 0, 6 }, 7 }, { { 1, 6 }, 8 } },
            3, std::nullopt, 0, 1, { { 5, 6, 8 }, false }, 5, 8 },
        { "end of utterance in frame 0", { { { 0, 1026 }, 1024 }, { { 1, 1026 }, 5 } }, 3, std::nullopt, 0, 1,
            { {}, true }, 1, 1026 },
        { "end of utterance after a token", { { { 0, 1026 }, 5 }, { { 1, 5 }, 1024 }, { { 2, 5 }, 6 } }, 3,
            std::nullopt, 0, 1, { { 5 }, true }, 3, 5 },
        { "only the last decoder step counts", { { { 0, 1026 }, 5 } }, 2, std::nullopt, 0, 3, { { 5 }, false }, 3, 5 },
        { "validOutLen beyond the frames", { { { 1, 1026 }, 9 } }, 2, 5, 0, 1, { { 9 }, false }, 3, 9 },
        { "validOutLen cuts frames off", { { { 1, 1026 }, 9 } }, 3, 1, 0, 1, { {}, false }, 1, 1026 },
        { "validOutLen 0", { { { 0, 1026 }, 9 } }, 3, 0, 0, 1, { {}, false }, 0, 1026 },
        { "skipping every frame", { { { 0, 1026 }, 9 } }, 3, std::nullopt, 3, 1, { {}, false }, 0, 1026 },
        { "skipping the first frame", { { { 0, 1026 }, 9 }, { { 1, 1026 }, 4 } }, 2, std::nullopt, 1, 1,
            { { 4 }, false }, 2, 4 },
    };
    // In "end of utterance after a token", 1024 stops decoding on frame 1 after 3 calls. It is not
    // emitted, so the last token stays 5.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RnntFakes fakes(c.answers, c.decoderSteps);
        RnntDecoder decoder = fakes.decoder();
        EXPECT_EQ(decoder.decodeWithEOU(frameNumbered(c.frames), 0, c.skipFrames, c.validOutLen), c.expected);
        EXPECT_EQ(fakes.jointCalls, c.jointCalls);
        EXPECT_EQ(decoder.lastToken(), c.lastToken);
    }
}

TEST(RnntDecoder, TheStateCarriesAcrossCallsUntilAResetAndOnlyEmittingRunsChangeIt)
{
    RnntFakes fakes({ { { 0, 1026 }, 5 }, { { 1, 5 }, 6 } });
    RnntDecoder decoder = fakes.decoder();
    EXPECT_EQ(decoder.decode(frameNumbered(1), 40, 0, std::nullopt), std::vector<int> { 5 });
    // The blank run after token 5 left its h_out unused.
    EXPECT_EQ(decoder.hState().value(0), 1.0);
    EXPECT_EQ(decoder.cState().value(0), 1026.0);
    EXPECT_EQ(decoder.decode(frameNumbered(2), 0, 0, std::nullopt), std::vector<int> { 6 });
    // Index 2 is the second call's first run. It repeats {5, 1, 1026}, which shows the uncommitted
    // run on token 5 was discarded.
    EXPECT_EQ(fakes.decoderInputs.at(2), (DecoderInput { 5, 1, 1026 }));

    decoder.resetState();
    fakes.decoderInputs.clear();
    decoder.decode(frameNumbered(1), 0, 0, std::nullopt);
    EXPECT_EQ(fakes.decoderInputs.front(), (DecoderInput { 1026, 0, 0 }));
}

TEST(RnntDecoder, AFailureKeepsTheStateOfTokensEmittedBeforeIt)
{
    RnntFakes fakes({ { { 0, 1026 }, 5 }, { { 1, 5 }, 6 } });
    // Joint calls: (0,1026)→5, then (0,5)→blank, then the third call, on frame 1, throws.
    fakes.failAtJointCall = 3;
    RnntDecoder decoder = fakes.decoder();
    EXPECT_THROW(decoder.decodeWithEOU(frameNumbered(2), 0, 0, std::nullopt), std::runtime_error);
    EXPECT_EQ(decoder.lastToken(), 5);
    EXPECT_EQ(decoder.hState().value(0), 1.0);
}

TEST(RnntDecoder, MissingModelOutputsAreProcessingFailures)
{
    // Each output is removed once in turn. The error must name the missing output in quotes.
    for (const std::string missing : { "decoder", "h_out", "c_out", "token_id" }) {
        SCOPED_TRACE(missing);
        RnntFakes fakes({ { { 0, 1026 }, 5 } }, 1, { missing });
        RnntDecoder decoder = fakes.decoder();
        try {
            decoder.decodeWithEOU(frameNumbered(1), 0, 0, std::nullopt);
            ADD_FAILURE() << "decoded";
        } catch (const ASRError& error) {
            EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed);
            EXPECT_THAT(error.what(), ::testing::HasSubstr("'" + missing + "'"));
        }
    }
}

TEST(RnntDecoder, ReadsAnEncoderOutputThroughItsStrides)
{
    // Frame-major storage [1, T, 3] seen as [1, 3, T].
    std::vector<float> storage { 0, 0, 0, 1, 1, 1, 2, 2, 2 };
    const MultiArray transposed(storage.data(), { 1, 3, 3 }, DataType::float32, { 9, 1, 3 });
    RnntFakes fakes({ { { 2, 1026 }, 7 } });
    RnntDecoder decoder = fakes.decoder();
    EXPECT_EQ(decoder.decode(transposed, 0, 0, std::nullopt), std::vector<int> { 7 });
}

TEST(EouTokenizer, DecodesIdsToTrimmedText)
{
    ScratchDirectory folder;
    Murmuro::testing::writeVocabulary(folder / "vocab.json",
        { { "1", "\u2581hel" }, { "2", "lo" }, { "3", "\u2581world" }, { "4", "\u2581end\n\t" }, { "+7", "plus" },
            { "-3", "minus" }, { "abc", "x" }, { "7a", "y" }, { "8", "eight" }, { "+8", "plus eight" } });
    const Tokenizer tokenizer(folder / "vocab.json");
    EXPECT_EQ(tokenizer.decode({ 1, 2, 3 }), "hello world");
    EXPECT_EQ(tokenizer.decode({ 1, 99, 2 }), "hello");
    EXPECT_EQ(tokenizer.decode({}), "");
    // Line breaks are not trimmed, tabs are.
    EXPECT_EQ(tokenizer.decode({ 4 }), "end\n");
    EXPECT_EQ(tokenizer.decode({ 7, -3, 8 }), "plusminuseight");
    // Ten keys minus the non-numeric "abc" and "7a" leaves eight. "8" and "+8" both name id 8 and
    // collapse into one entry, giving 7. The decode above shows "eight" is kept.
    EXPECT_EQ(tokenizer.idToToken().size(), 7u);
    EXPECT_EQ(tokenizer.vocab().size(), 10u);
}

TEST(EouTokenizer, RefusesWhatIsNotAnObjectOfTexts)
{
    ScratchDirectory folder;
    // Each document is valid JSON but not an object whose values are all strings.
    for (const std::string document : { R"(["a"])", R"({"1": 5})", R"({"1": {"a": "b"}})" }) {
        SCOPED_TRACE(document);
        Murmuro::testing::writeFile(folder / "vocab.json", document);
        try {
            Tokenizer tokenizer(folder / "vocab.json");
            ADD_FAILURE() << "accepted";
        } catch (const ASRError& error) {
            EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed);
        }
    }
    // Malformed JSON surfaces the JSON library's own error, and a missing file surfaces the
    // filesystem error, instead of ASRError.
    Murmuro::testing::writeFile(folder / "vocab.json", "{not json");
    EXPECT_THROW(Tokenizer(folder / "vocab.json"), Platform::json::DecodingError);
    EXPECT_THROW(Tokenizer(folder / "missing.json"), std::filesystem::filesystem_error);
}

TEST(MultiArrayReset, FillsFloat32AndInt32ArraysAndLeavesOthers)
{
    MultiArray cache({ 17, 1, 70, 512 }, DataType::float32);
    std::fill_n(static_cast<float*>(cache.dataPointer()), cache.count(), 1.5f);
    resetMultiArray(cache, 0);
    const auto* values = static_cast<const float*>(cache.dataPointer());
    // Float32 arrays are filled completely: 17·70·512 zeros.
    EXPECT_EQ(std::count(values, values + cache.count(), 0.0f), 17 * 70 * 512);

    MultiArray doubles({ 4 }, DataType::float64);
    doubles.setValue(2, 3.0);
    resetMultiArray(doubles, 0);
    // Float64 arrays are left unchanged.
    EXPECT_EQ(doubles.value(2), 3.0);

    MultiArray integers({ 3 }, DataType::int32);
    resetMultiArray(integers, 3.7);
    // Int32 arrays receive 3.7 as the integer 3.
    EXPECT_EQ(integers.value(2), 3.0);

    // A strided view: only its own elements change.
    std::vector<float> storage(6, 9.0f);
    MultiArray everyOther(storage.data(), { 3 }, DataType::float32, { 2 });
    resetMultiArray(everyOther, 0);
    EXPECT_EQ(storage, (std::vector<float> { 0, 9, 0, 9, 0, 9 }));
}

TEST(StreamingChunkSize, ConstantsMatchTheMelFrontEnd)
{
    const struct {
        StreamingChunkSize size;
        int chunk, shift, melFrames, validOutputLen, preCache, durationMs;
        const char* folder;
    } cases[] = {
        { StreamingChunkSize::ms160, 2560, 1280, 17, 2, 16, 160, "160ms" },
        { StreamingChunkSize::ms320, 10080, 5120, 64, 4, 9, 630, "320ms" },
        { StreamingChunkSize::ms1600, 50928, 25600, 320, 20, 9, 3183, "1600ms" },
    };
    // The last check feeds a silent chunk of chunkSamples samples to the mel front end and expects
    // melFrames frames from it.
    NeMoMelSpectrogram mel;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(c.size.chunkSamples(), c.chunk);
        EXPECT_EQ(c.size.shiftSamples(), c.shift);
        EXPECT_EQ(c.size.melFrames(), c.melFrames);
        EXPECT_EQ(c.size.validOutputLen(), c.validOutputLen);
        EXPECT_EQ(c.size.preCacheSize(), c.preCache);
        EXPECT_EQ(c.size.durationMs(), c.durationMs);
        EXPECT_EQ(c.size.modelSubdirectory(), c.folder);
        EXPECT_EQ(mel.computeFlat(std::vector<float>(static_cast<std::size_t>(c.chunk)), 0).numFrames, c.melFrames);
    }
}

} // namespace Murmuro
