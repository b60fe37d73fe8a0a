/*
 * Runs Qwen3AsrManager::transcribe over the generated test models. The decoder is either scripted
 * through Qwen3TokenScript, which records every call, or wrapped by RecordingDecoder. The tests
 * check how many audio vectors and prompt ids a stretch of audio yields, where the vectors land,
 * the causal prefill and cached steps, and when generation stops. They also cover the
 * cache-capacity and failure errors, cancellation, and decodeTokens. The recorded calls are the
 * main evidence: their count, lengths, masks, rotary samples and first hidden values.
 */
#include "Murmuro/streaming/Qwen3AsrError.h"
#include "Murmuro/streaming/Qwen3AsrManager.h"
#include "Murmuro/streaming/Qwen3RoPE.h"
#include "Murmuro/streaming/tests/Qwen3TestModels.h"
#include "Murmuro/testing/SystemLogRecorder.h"
#include "Platform/CancellationToken.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using namespace Murmuro;
using Murmuro::testing::qwen3ErrorOf;
using Murmuro::testing::Qwen3TestModels;
using Murmuro::testing::Qwen3TokenScript;
using Murmuro::testing::ScriptedModel;
using Platform::ml::FeatureMap;
using Platform::ml::FeatureValue;
using Platform::ml::MultiArray;

namespace {

// Ids the script feeds back: kHello, kWorld and kComma decode to "Hello", " world" and ",";
// kEndOfText and kTurnEnd are the two ids in eosTokenIds. Decoding drops the text before the first
// kTextMarker.
constexpr std::int32_t kHello = 9707;
constexpr std::int32_t kWorld = 1879;
constexpr std::int32_t kComma = 11;
constexpr std::int32_t kEndOfText = 151643;
constexpr std::int32_t kTurnEnd = 151645;
constexpr std::int32_t kTextMarker = 151704;

// A repeating 17-level pattern from −0.05 to about 0.044, with no randomness, so every run gets
// the same samples.
std::vector<float> qwen3Tone(std::size_t count)
{
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = 0.1f * static_cast<float>((i * 37) % 17) / 17.0f - 0.05f;
    }
    return samples;
}

// A manager on the generated encoder and a scripted decoder.
struct ScriptedRecogniser {
    // Members initialise in declaration order, so script is built before manager reads
    // script.model(); swapping their declarations would hand the manager an unbuilt script.
    explicit ScriptedRecogniser(std::vector<std::int32_t> tokens, std::int32_t tiedAbove = 0)
        : script(std::move(tokens), tiedAbove)
        , manager(Qwen3TestModels::models(script.model()))
    {
    }

    Qwen3TokenScript script;
    Qwen3AsrManager manager;
};

// Forwards to the generated decoder and keeps the prefill rows it was given
// and the token each prediction picked.
class RecordingDecoder final : public Platform::ml::Model {
public:
    const Platform::ml::ModelConfiguration& configuration() const override { return inner_->configuration(); }
    std::unique_ptr<Platform::ml::ModelState> makeState(const Platform::CancellationToken& token) const override
    {
        return inner_->makeState(token);
    }
    std::shared_ptr<Platform::ml::FeatureProvider> prediction(const Platform::ml::FeatureProvider& input,
        const Platform::ml::PredictionOptions& options, const Platform::CancellationToken& token) const override
    {
        return inner_->prediction(input, options, token);
    }

    std::vector<float> prefillRows() const
    {
        const std::lock_guard lock(mutex_);
        return prefillRows_;
    }
    std::vector<std::int32_t> picked() const
    {
        const std::lock_guard lock(mutex_);
        return picked_;
    }

protected:
    std::shared_ptr<Platform::ml::FeatureProvider> statefulPrediction(const Platform::ml::FeatureProvider& input,
        Platform::ml::ModelState& state, const Platform::ml::PredictionOptions& options,
        const Platform::CancellationToken& token) const override
    {
        // Only stateful runs are recorded. The first call's hidden_states, the prefill, is kept
        // whole, and each call appends the token qwen3HotToken reads from its logits. The fields
        // are mutable because the override is const, and the mutex guards them against the two
        // readers above.
        auto output = inner_->prediction(input, state, options, token);
        const MultiArray hidden = input.featureValue("hidden_states")->multiArrayValue();
        const std::lock_guard lock(mutex_);
        if (prefillRows_.empty()) {
            prefillRows_ = hidden.leadingFloats(hidden.count());
        }
        picked_.push_back(Murmuro::testing::qwen3HotToken(output->featureValue("logits")->multiArrayValue()));
        return output;
    }

private:
    const std::shared_ptr<const Platform::ml::Model> inner_ = Qwen3TestModels::decoder();
    mutable std::mutex mutex_;
    mutable std::vector<float> prefillRows_;
    mutable std::vector<std::int32_t> picked_;
};

// The token the generated decoder picks after `rows` (1024 values each),
// run without a cache: one prefill over the whole sequence.
std::int32_t uncachedNextToken(const std::vector<float>& rows)
{
    // rows holds 1024 floats per position. Position i gets its RoPE rows, and the mask puts −1e9
    // above the diagonal so each position attends only to itself and earlier ones.
    const auto length = static_cast<std::int64_t>(rows.size() / 1024);
    MultiArray hidden({ 1, length, 1024 }, Platform::ml::DataType::float32);
    MultiArray cos({ 1, length, 128 }, Platform::ml::DataType::float32);
    MultiArray sin({ 1, length, 128 }, Platform::ml::DataType::float32);
    MultiArray mask({ 1, 1, length, length }, Platform::ml::DataType::float32);
    const Qwen3RoPE rope;
    const auto [cosRows, sinRows] = rope.computeRange(0, length);
    for (std::int64_t i = 0; i < length * 1024; ++i) {
        hidden.setValue(i, rows[static_cast<std::size_t>(i)]);
    }
    for (std::int64_t i = 0; i < length * 128; ++i) {
        cos.setValue(i, cosRows[static_cast<std::size_t>(i)]);
        sin.setValue(i, sinRows[static_cast<std::size_t>(i)]);
    }
    for (std::int64_t i = 0; i < length; ++i) {
        for (std::int64_t j = i + 1; j < length; ++j) {
            mask.setValue(i * length + j, -1e9);
        }
    }
    // A fresh state, so the whole sequence goes through one prediction with nothing cached.
    const auto decoder = Qwen3TestModels::decoder();
    const auto state = decoder->makeState();
    const auto output = decoder->prediction(
        Platform::ml::DictionaryFeatureProvider(FeatureMap { { "hidden_states", FeatureValue::withMultiArray(hidden) },
            { "position_cos", FeatureValue::withMultiArray(cos) },
            { "position_sin", FeatureValue::withMultiArray(sin) },
            { "attention_mask", FeatureValue::withMultiArray(mask) } }),
        *state);
    return Murmuro::testing::qwen3HotToken(output->featureValue("logits")->multiArrayValue());
}

// Mean of band `band` over frames 8f … 8f + 7 of window `start`, counting
// frames past `frames` or past the window as zero.
float expectedAudioValue(const std::vector<std::vector<float>>& mel, std::size_t band, std::size_t start,
    std::size_t vector, std::size_t frames)
{
    // Windows are 100 frames and give 13 vectors of 8 frames. Vector 12 would span frames 96…103,
    // so only 96…99 count, yet the sum is still divided by 8. For example, vector 1 of the window
    // starting at 100 averages frames 108…115.
    float sum = 0.0f;
    for (std::size_t t = start + vector * 8; t < start + vector * 8 + 8; ++t) {
        if (t < frames && t < start + 100) {
            sum += mel[band][t];
        }
    }
    return sum / 8.0f;
}

} // namespace

TEST(Qwen3AsrManager, AudioUnderOneFrameOrNoModelsFail)
{
    ScriptedRecogniser recogniser({ kTurnEnd });
    // 159 samples are less than one 160-sample hop, so no mel frame exists; the last check
    // confirms the decoder is never called.
    EXPECT_EQ(qwen3ErrorOf([&] { recogniser.manager.transcribe(qwen3Tone(159), std::nullopt, 512); }),
        Qwen3AsrError::generationFailed("Audio too short to extract mel spectrogram"));
    // A default-constructed manager has no models, and loading from a missing folder reports the
    // audio encoder as not found.
    Qwen3AsrManager empty;
    EXPECT_EQ(qwen3ErrorOf([&] { empty.transcribe(qwen3Tone(16000), std::nullopt, 512); }),
        Qwen3AsrError::generationFailed("Models not loaded"));
    EXPECT_EQ(qwen3ErrorOf([&] { empty.loadModels("/nonexistent/qwen3", Platform::ml::ComputeUnits::all); }),
        Qwen3AsrError::modelNotFound("qwen3_asr_audio_encoder"));
    EXPECT_TRUE(recogniser.script.calls().empty());
}

TEST(Qwen3AsrManager, EverySecondOfMelGivesThirteenAudioVectorsAndAPartOneEighth)
{
    const struct {
        std::int64_t frames;
        std::optional<std::string> language;
        std::int64_t promptLength;
    } cases[] = {
        { 100, std::nullopt, 15 + 13 },
        { 101, std::nullopt, 15 + 14 },
        { 250, std::nullopt, 48 },
        { 250, "English", 56 },
        { 250, "Klingon", 48 },
        { 1, "yue", 24 + 1 },
    };
    // A window of 100 frames gives ceil(100 / 8) = 13 vectors, and 101 frames add one more. 250
    // frames give 13 + 13 + ceil(50 / 8) = 33 vectors and a prompt of 15 + 33 = 48. English adds 8
    // instruction ids, unknown Klingon falls back to no language, and Cantonese's 9 ids give 24 +
    // 1 for one frame.
    for (const auto& c : cases) {
        ScriptedRecogniser recogniser({ kEndOfText });
        EXPECT_EQ(recogniser.manager.transcribe(Qwen3TestModels::mel(c.frames), c.language, 512), "");
        const auto calls = recogniser.script.calls();
        ASSERT_EQ(calls.size(), 1u) << c.frames;
        EXPECT_EQ(calls[0].length, c.promptLength) << c.frames << " " << c.language.value_or("none");
    }
    ScriptedRecogniser samples({ kEndOfText });
    samples.manager.transcribe(qwen3Tone(16000), std::nullopt, 512);
    samples.manager.transcribe(qwen3Tone(16000), Qwen3AsrConfig::Language::english, 512);
    const auto calls = samples.script.calls();
    ASSERT_EQ(calls.size(), 2u);
    // 16000 samples come out as 13 vectors, the same as 100 mel frames, and English adds 8 ids to
    // make 23 + 13.
    EXPECT_EQ(calls[0].length, 15 + 13);
    EXPECT_EQ(calls[1].length, 23 + 13);
    // Each transcription starts from a fresh state.
    EXPECT_EQ(calls[1].callInState, 0);
}

TEST(Qwen3AsrManager, AnUnknownLanguageIsLoggedAndLeftToTheModel)
{
    Murmuro::testing::SystemLogRecorder log("Qwen3AsrManager");
    ScriptedRecogniser recogniser({ kEndOfText });
    recogniser.manager.transcribe(Qwen3TestModels::mel(100), "Klingon", 512);
    bool logged = false;
    // The warning must appear as one exact error line among the recorder's captured lines.
    for (const auto& line : log.lines()) {
        logged = logged
            || (line
                == Murmuro::testing::SystemLogRecorder::Line {
                    AppLogger::SystemLogType::error, "Unknown language 'Klingon', using automatic detection" });
    }
    EXPECT_TRUE(logged);
}

TEST(Qwen3AsrManager, AudioVectorsReplaceThePlaceholdersInOrder)
{
    const std::int64_t frames = 250;
    const auto mel = Qwen3TestModels::mel(frames);
    ScriptedRecogniser recogniser({ kEndOfText });
    recogniser.manager.transcribe(mel, "en", 512);
    const auto calls = recogniser.script.calls();
    ASSERT_EQ(calls.size(), 1u);
    const auto prompt = Qwen3AsrManager::buildPromptTokens(33, Qwen3AsrConfig::Language::english);
    ASSERT_EQ(calls[0].hidden.size(), prompt.size());
    std::size_t vector = 0;
    for (std::size_t position = 0; position < prompt.size(); ++position) {
        // The script keeps the first four values of each row. A non-placeholder position holds its
        // token's embedding values. The n-th placeholder holds the mean of bands 0 to 3 over its 8
        // frames, in the window starting at vector / 13 · 100 and slot vector % 13.
        for (std::size_t k = 0; k < 4; ++k) {
            const float expected = prompt[position] != Qwen3AsrConfig::audioTokenId
                ? Qwen3TestModels::embeddingValue(prompt[position], static_cast<std::int64_t>(k))
                : expectedAudioValue(mel, k, vector / 13 * 100, vector % 13, static_cast<std::size_t>(frames));
            EXPECT_FLOAT_EQ(calls[0].hidden[position][k], expected) << position << " " << k;
        }
        vector += prompt[position] == Qwen3AsrConfig::audioTokenId ? 1 : 0;
    }
    EXPECT_EQ(vector, 33u);

    // A matrix of fewer bands gives zeros for the missing ones.
    ScriptedRecogniser narrow({ kEndOfText });
    // Three bands of ones over 100 frames. Position 9, the first placeholder when there is no
    // instruction, averages 1 in bands 0 to 2 and 0 in the missing band 3.
    narrow.manager.transcribe(std::vector<std::vector<float>>(3, std::vector<float>(100, 1.0f)), std::nullopt, 512);
    EXPECT_EQ(narrow.script.calls().at(0).hidden.at(9), (std::vector<float> { 1, 1, 1, 0 }));
}

TEST(Qwen3AsrManager, PrefillIsCausalAndEachStepAttendsToTheWholeCache)
{
    ScriptedRecogniser recogniser({ kHello, kWorld, kComma, kHello, kWorld });
    // Tokens join with no separator of their own, so the comma and the next Hello give ",Hello".
    EXPECT_EQ(recogniser.manager.transcribe(Qwen3TestModels::mel(100), std::nullopt, 5), "Hello world,Hello world");
    const auto calls = recogniser.script.calls();
    ASSERT_EQ(calls.size(), 5u);
    // Prompt length is 15 + 13 = 28. The prefill mask blocks every later position with −1e9, and
    // the rotary sample of the prefill is 1, 1, 0: the cosines and sine at angle 0.
    const std::int64_t length = 28;
    EXPECT_EQ(calls[0].maskShape, (std::vector<std::int64_t> { 1, 1, length, length }));
    for (std::int64_t i = 0; i < length; ++i) {
        for (std::int64_t j = 0; j < length; ++j) {
            EXPECT_EQ(calls[0].mask[static_cast<std::size_t>(i * length + j)], j > i ? -1e9f : 0.0f) << i << " " << j;
        }
    }
    EXPECT_EQ(calls[0].rotary, (std::vector<float> { 1, 1, 0 }));
    const Qwen3RoPE rope;
    const std::vector<std::int32_t> fed { kHello, kWorld, kComma, kHello };
    // Step s runs one position, 28 + s − 1, and sees all position + 1 cache entries unmasked. It
    // carries that position's RoPE values and the embedding of the token picked the step before,
    // and is call number s in the same state.
    for (std::size_t step = 1; step < calls.size(); ++step) {
        const std::int64_t position = length + static_cast<std::int64_t>(step) - 1;
        EXPECT_EQ(calls[step].length, 1);
        EXPECT_EQ(calls[step].maskShape, (std::vector<std::int64_t> { 1, 1, 1, position + 1 }));
        EXPECT_EQ(calls[step].mask, std::vector<float>(static_cast<std::size_t>(position + 1), 0.0f));
        const auto [cos, sin] = rope.compute(position);
        EXPECT_EQ(calls[step].rotary, (std::vector<float> { cos[0], cos[64], sin[1] })) << step;
        EXPECT_FLOAT_EQ(calls[step].hidden[0][0], Qwen3TestModels::embeddingValue(fed[step - 1], 0)) << step;
        EXPECT_EQ(calls[step].callInState, static_cast<int>(step));
    }
}

TEST(Qwen3AsrManager, GenerationStopsAtTheBudgetOrAnEndId)
{
    const struct {
        std::vector<std::int32_t> tokens;
        std::int64_t frames;
        std::int64_t maxNewTokens;
        std::string transcript;
        std::size_t predictions;
    } cases[] = {
        { { kHello, kWorld, kComma, kHello }, 3800, 512, "Hello world,", 3 },
        { { kHello, kWorld }, 100, 1, "Hello", 1 },
        { { kEndOfText, kHello }, 100, 512, "", 1 },
        { { kTurnEnd, kHello }, 100, 512, "", 1 },
        { { kHello, kTurnEnd, kWorld }, 100, 512, "Hello", 2 },
        { { kHello, kWorld, kEndOfText }, 100, 512, "Hello world", 3 },
        { { kHello, kTextMarker, kWorld, kComma, kEndOfText }, 100, 512, "world,", 5 },
    };
    // 3800 frames make 38 windows and 15 + 38 · 13 = 509 prompt ids, and the 512-slot cache then
    // allows three predictions. A budget of 1 allows one prediction. An end id is never part of
    // the text and stops generation at once, and the marker drops what came before it.
    for (const auto& c : cases) {
        ScriptedRecogniser recogniser(c.tokens);
        EXPECT_EQ(
            recogniser.manager.transcribe(Qwen3TestModels::mel(c.frames), std::nullopt, c.maxNewTokens), c.transcript);
        EXPECT_EQ(recogniser.script.calls().size(), c.predictions) << c.transcript;
    }
}

TEST(Qwen3AsrManager, APromptThatLeavesTheCacheNoRoomFailsBeforeAnyPrediction)
{
    const struct {
        std::int64_t frames;
        std::int64_t maxNewTokens;
        std::string detail;
    } cases[] = {
        { 3900, 512, "Prompt length 522 exceeds cache capacity 512" },
        { 100, 0, "Prompt length 28 exceeds cache capacity 512" },
    };
    // 3900 frames give 15 + 39 · 13 = 522 ids, over 512. A budget of 0 fails the same way with the
    // 28-id prompt. In both cases no prediction is made.
    for (const auto& c : cases) {
        ScriptedRecogniser recogniser({ kHello });
        EXPECT_EQ(qwen3ErrorOf([&] {
            recogniser.manager.transcribe(Qwen3TestModels::mel(c.frames), std::nullopt, c.maxNewTokens);
        }),
            Qwen3AsrError::generationFailed(c.detail));
        EXPECT_TRUE(recogniser.script.calls().empty());
    }
}

TEST(Qwen3AsrManager, TiedLogitsPickTheLowestIndex)
{
    // In the tie the script sets up, the lower id wins: Hello over the id 5 above it, and comma
    // (11) over world (1879).
    ScriptedRecogniser above({ kHello }, 5);
    EXPECT_EQ(above.manager.transcribe(Qwen3TestModels::mel(100), std::nullopt, 1), "Hello");
    ScriptedRecogniser below({ kWorld }, kComma - kWorld);
    EXPECT_EQ(below.manager.transcribe(Qwen3TestModels::mel(100), std::nullopt, 1), ",");
}

TEST(Qwen3AsrManager, ModelsWithoutTheirOutputsAndCancellationFail)
{
    const auto emptyAnswer = [](const Platform::ml::FeatureProvider&) { return FeatureMap {}; };
    // The generated models, with the encoder swapped for one that answers no features.
    Qwen3AsrModels silentEncoder = Qwen3TestModels::models(Qwen3TestModels::decoder());
    silentEncoder.audioEncoder = std::make_shared<ScriptedModel>(emptyAnswer);
    EXPECT_EQ(
        qwen3ErrorOf([&] { Qwen3AsrManager(silentEncoder).transcribe(Qwen3TestModels::mel(100), std::nullopt, 4); }),
        Qwen3AsrError::encoderFailed("No audio_features output"));

    // A stateful decoder that answers no features, so the logits are missing.
    const auto silentDecoder = std::make_shared<ScriptedModel>(
        [](const Platform::ml::FeatureProvider&, ScriptedModel::State&) { return FeatureMap {}; },
        std::map<std::string, std::vector<float>> {});
    EXPECT_EQ(qwen3ErrorOf([&] {
        Qwen3AsrManager(Qwen3TestModels::models(silentDecoder)).transcribe(Qwen3TestModels::mel(100), std::nullopt, 4);
    }),
        Qwen3AsrError::decoderFailed("Missing logits from stateful decoder"));

    ScriptedRecogniser recogniser({ kHello });
    Platform::CancellationSource source;
    source.cancel();
    // An already cancelled token makes transcribe throw, and the same manager still transcribes
    // afterwards.
    EXPECT_THROW(recogniser.manager.transcribe(Qwen3TestModels::mel(100), std::nullopt, 4, source.token()),
        Platform::CancellationError);
    EXPECT_EQ(recogniser.manager.transcribe(Qwen3TestModels::mel(100), std::nullopt, 1), "Hello");
}

TEST(Qwen3AsrManager, CachedStepsPickWhatAnUncachedPassOverTheSameSequencePicks)
{
    const auto decoder = std::make_shared<RecordingDecoder>();
    Qwen3AsrManager manager(Qwen3TestModels::models(decoder));
    const std::string transcript = manager.transcribe(Qwen3TestModels::mel(250), "English", 8);
    EXPECT_FALSE(transcript.empty());

    const std::vector<std::int32_t> picked = decoder->picked();
    ASSERT_EQ(picked.size(), 8u);
    std::vector<float> sequence = decoder->prefillRows();
    // 56 prefill rows = 15 fixed ids + 8 English instruction ids + 33 vectors for 250 frames.
    ASSERT_EQ(sequence.size(), 56u * 1024u);
    const auto weights = Qwen3TestModels::sharedEmbeddingWeights();
    std::set<std::int32_t> distinct;
    // Each picked token must match a fresh uncached pass over the sequence so far. Its embedding
    // row is then appended so the next pass covers it.
    for (const std::int32_t token : picked) {
        EXPECT_EQ(uncachedNextToken(sequence), token) << "after " << sequence.size() / 1024 << " positions";
        const std::vector<float> row = weights->embedding(token);
        sequence.insert(sequence.end(), row.begin(), row.end());
        distinct.insert(token);
    }
    // A decoder stuck on one token would make the comparison weak.
    EXPECT_GT(distinct.size(), 2u);
}

TEST(Qwen3TokenDecoding, TextAfterTheMarkerComesBackThroughTheByteTableOrAsASCII)
{
    // Only the first kTextMarker cuts the text; a later one comes back as text of its own. Unknown
    // ids such as 424242 add nothing, 100002 adds nothing either, and no tokens give an empty
    // string.
    const struct {
        std::vector<std::int32_t> tokens;
        std::string text;
    } cases[] = {
        { { kHello, kWorld }, "Hello world" },
        { { kHello, kTextMarker, kWorld, kComma }, "world," },
        { { kTextMarker, kHello, kTextMarker, kWorld }, "Hello<asr_text> world" },
        { { kHello, 100000 }, "Hello\xe4\xbd\xa0" },
        // Ends inside a character: its bytes are not UTF-8, so the joined
        // texts lose everything outside ASCII, the space marker included.
        { { kHello, kWorld, 100001 }, "Helloworld" },
        { { 100002, kHello, 100002 }, "Hello" },
        { { 424242, kHello }, "Hello" },
        { {}, "" },
    };
    const auto vocabulary = Qwen3TestModels::vocabulary();
    for (const auto& c : cases) {
        EXPECT_EQ(Qwen3AsrManager::decodeTokens(c.tokens, vocabulary), c.text) << c.text;
    }
}
