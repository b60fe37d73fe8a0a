/*
 * Tests AsrManager end to end on scripted transducer models from TransducerTestModels, whose hooks
 * watch or fail individual model calls. levelCodedAudio plants token IDs at given encoder frames,
 * so expected text and timings follow from the plants. The cases cover the guards on missing
 * models and short audio, and padding a single 240000-sample window to whole 1280-sample frames.
 * They also cover the progress stream of multi-window inputs, decoder-state priming and clearing
 * on failure, cleanup and reset, and encoder output and input checks. The last case is vocabulary
 * rescoring through mock spotter and rescorer objects injected as VocabularyBoostingServices.
 */
#include "Murmuro/shared/ASRError.h"
#include "Murmuro/asr/AsrManager.h"
#include "Murmuro/shared/MLArrayCache.h"
#include "Murmuro/testing/MockCtcKeywordSpotter.h"
#include "Murmuro/testing/MockVocabularyRescorer.h"
#include "Murmuro/testing/ScopedEnvironment.h"
#include "Murmuro/testing/ScriptedModel.h"
#include "Murmuro/testing/TransducerTestModels.h"
#include "Platform/audio/PCMBuffer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

using namespace Murmuro;
using Murmuro::testing::MockCtcKeywordSpotter;
using Murmuro::testing::MockVocabularyRescorer;
using Murmuro::testing::ScriptedModel;
using Murmuro::testing::TransducerTestModels;
using Platform::ml::DataType;
using Platform::ml::FeatureProvider;
using Platform::ml::FeatureValue;
using Platform::ml::MultiArray;

namespace {

using Planted = TransducerTestModels::PlantedToken;
using Hooks = TransducerTestModels::Hooks;

int intInput(const FeatureProvider& inputs, const std::string& name)
{
    // Reads a scalar input the manager passed to a scripted model, as an int.
    return static_cast<int>(ScriptedModel::inputValue(inputs, name));
}

std::vector<double> bufferedValues(const ProgressEmitter::Stream& stream)
{
    // Drains only values already buffered; the loop ends when tryNext has nothing pending, whether
    // or not the stream has terminated.
    std::vector<double> values;
    while (const auto value = stream.tryNext()) {
        values.push_back(*value);
    }
    return values;
}

bool allElementsAre(const MultiArray& array, double expected)
{
    for (std::int64_t i = 0; i < array.count(); ++i) {
        if (array.value(i) != expected) {
            return false;
        }
    }
    return true;
}

// Zeroed and carrying nothing: what the next decode primes from.
void expectCleared(const TdtDecoderState& state)
{
    EXPECT_FALSE(state.lastToken);
    EXPECT_FALSE(state.predictorOutput);
    EXPECT_FALSE(state.timeJump);
    EXPECT_TRUE(allElementsAre(state.hiddenState, 0));
    EXPECT_TRUE(allElementsAre(state.cellState, 0));
}

// After one decoder run on target 0 from zeros: the test decoder counts its
// steps in the hidden state and sums its labels in the cell state.
void expectPrimed(const TdtDecoderState& state)
{
    EXPECT_FALSE(state.lastToken);
    EXPECT_FALSE(state.predictorOutput);
    EXPECT_FALSE(state.timeJump);
    EXPECT_TRUE(allElementsAre(state.hiddenState, 1));
    EXPECT_TRUE(allElementsAre(state.cellState, 0));
}

class AsrManagerTest : public ::testing::Test {
protected:
    // Records the real length the preprocessor is told about per window.
    Hooks recordingHooks()
    {
        Hooks hooks;
        // Every window reaches the preprocessor as a full 1x240000 array, so audio_length is the
        // only sign of how much real audio it holds.
        hooks.preprocessor = [this](const FeatureProvider& inputs) {
            EXPECT_EQ(
                inputs.featureValue("audio_signal")->multiArrayValue().shape(), (MultiArray::Shape { 1, 240000 }));
            audioLengths.push_back(intInput(inputs, "audio_length"));
        };
        return hooks;
    }

    void initialize(Hooks hooks, AsrModelVersion version = AsrModelVersion::v3)
    {
        manager.initialize(TransducerTestModels::scripted(std::move(hooks), version));
    }

    AsrManager manager;
    std::vector<int> audioLengths;
};

} // namespace

TEST_F(AsrManagerTest, RefusesToTranscribeWithoutModelsBeforeCheckingLength)
{
    EXPECT_FALSE(manager.isAvailable());
    // 10 samples are also too short, so the notInitialized error shows the model check runs before
    // the length check.
    for (const std::size_t count : { std::size_t { 10 }, std::size_t { 16000 } }) {
        try {
            manager.transcribe(std::vector<float>(count), AudioSource::microphone);
            FAIL() << "expected notInitialized";
        } catch (const ASRError& error) {
            EXPECT_EQ(error.kind(), ASRError::Kind::notInitialized);
            EXPECT_STREQ(error.what(), "AsrManager not initialized. Call initialize() first.");
        }
    }
    initialize({});
    EXPECT_TRUE(manager.isAvailable());
}

TEST_F(AsrManagerTest, RefusesLessThanOneSecond)
{
    initialize({});
    try {
        // 15999 is one sample short of one second at 16 kHz.
        manager.transcribe(std::vector<float>(15999), AudioSource::microphone);
        FAIL() << "expected invalidAudioData";
    } catch (const ASRError& error) {
        EXPECT_EQ(error.kind(), ASRError::Kind::invalidAudioData);
    }
}

TEST_F(AsrManagerTest, PadsASingleWindowToWholeFramesWhenTheyFit)
{
    initialize(recordingHooks());
    // Padding rounds up to whole frames only when the padded length still fits the window. 16000
    // becomes 13 frames (16640) and 238081 becomes 187 (239360), while 239361 would need 188
    // frames (240640 > 240000) and stays as it is.
    const struct {
        int samples;
        int realLength;
    } cases[] = {
        { 16000, 16640 },
        { 238081, 239360 },
        { 239360, 239360 },
        { 239361, 239361 },
        { 240000, 240000 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        audioLengths.clear();
        const ASRResult result
            = manager.transcribe(std::vector<float>(static_cast<std::size_t>(c.samples)), AudioSource::microphone);
        EXPECT_EQ(audioLengths, std::vector<int> { c.realLength });
        EXPECT_DOUBLE_EQ(result.duration, c.samples / 16000.0);
    }
}

TEST_F(AsrManagerTest, TranscribesOneWindowIntoTextTimingsAndConfidence)
{
    initialize({});
    // Tokens 15, 17 and 2 planted at frames 3, 10 and 11 of 5 s of audio.
    const auto samples = TransducerTestModels::levelCodedAudio(80000, { { 3, 15 }, { 10, 17 }, { 11, 2 } });

    const ASRResult result = manager.transcribe(samples, AudioSource::microphone);

    EXPECT_EQ(result.text, "w15 w17 w2");
    ASSERT_TRUE(result.tokenTimings);
    // Each token ends where the next begins, and the last ends one 80 ms frame after its start.
    // Three 0.9 confidences average to 0.9.
    EXPECT_EQ(*result.tokenTimings,
        (std::vector<TokenTiming> { { " w15", 15, 3 * 0.08, 10 * 0.08, 0.9f },
            { " w17", 17, 10 * 0.08, 11 * 0.08, 0.9f }, { " w2", 2, 11 * 0.08, 11 * 0.08 + 0.08, 0.9f } }));
    EXPECT_FLOAT_EQ(result.confidence, 0.9f);
    EXPECT_DOUBLE_EQ(result.duration, 5.0);
    EXPECT_GE(result.processingTime, 0.0);
    EXPECT_FALSE(result.performanceMetrics);
}

TEST_F(AsrManagerTest, SilenceGivesAnEmptyTranscriptWithTheFloorConfidence)
{
    initialize({});
    // Two seconds of zeros decode to nothing, so the blank text gets TranscriptConfidence's floor
    // of 0.1 and an empty but present timing list.
    const ASRResult result = manager.transcribe(std::vector<float>(32000), AudioSource::microphone);
    EXPECT_EQ(result.text, "");
    EXPECT_FLOAT_EQ(result.confidence, 0.1f);
    EXPECT_EQ(result.tokenTimings, std::vector<TokenTiming> {});
}

TEST_F(AsrManagerTest, OnlyTranscriptionsLongerThanOneWindowReportProgress)
{
    initialize(recordingHooks());
    const ProgressEmitter::Stream before = manager.transcriptionProgressStream();
    // The same stream comes back until a transcription terminates it.
    EXPECT_EQ(manager.transcriptionProgressStream(), before);

    // A single window emits only the initial 0.0 and leaves the stream open.
    manager.transcribe(std::vector<float>(240000), AudioSource::microphone);
    EXPECT_EQ(audioLengths.size(), 1u);
    EXPECT_EQ(bufferedValues(before), std::vector<double> { 0.0 });
    EXPECT_FALSE(before.isTerminated());

    audioLengths.clear();
    // 240001 samples need two windows. Progress reports 238080 / 240001 after the first and 1.0 at
    // the end, then the stream terminates and a fresh one starts at 0.0.
    manager.transcribe(std::vector<float>(240001), AudioSource::microphone);
    EXPECT_EQ(audioLengths, (std::vector<int> { 238080, 35201 }));
    EXPECT_EQ(bufferedValues(before), (std::vector<double> { 238080.0 / 240001, 1.0 }));
    EXPECT_TRUE(before.isTerminated());

    const ProgressEmitter::Stream next = manager.transcriptionProgressStream();
    EXPECT_FALSE(next == before);
    EXPECT_EQ(bufferedValues(next), std::vector<double> { 0.0 });
}

TEST_F(AsrManagerTest, AFailingLongTranscriptionEndsTheProgressStreamWithItsError)
{
    int windows = 0;
    Hooks hooks;
    // The second window's encoder call throws, after one window's progress has been sent.
    hooks.encoder = [&windows](const FeatureProvider&) {
        if (++windows == 2) {
            throw std::runtime_error("encoder failed in chunk 2");
        }
    };
    initialize(hooks);
    const ProgressEmitter::Stream stream = manager.transcriptionProgressStream();

    EXPECT_THROW(manager.transcribe(std::vector<float>(400000), AudioSource::microphone), std::runtime_error);

    // The first window accounts for 238080 of 400000 samples (0.5952), and the stream then
    // rethrows the encoder's error.
    EXPECT_EQ(stream.tryNext(), 0.0);
    EXPECT_EQ(stream.tryNext(), 0.5952);
    EXPECT_THROW(stream.tryNext(), std::runtime_error);
}

TEST_F(AsrManagerTest, EveryTranscriptionPrimesBothDecoderStatesAgain)
{
    initialize({});
    const auto samples = TransducerTestModels::levelCodedAudio(32000, { { 4, 9 } });
    // Only system audio is transcribed, yet both states must end primed.
    manager.transcribe(samples, AudioSource::system);
    expectPrimed(manager.microphoneDecoderState());
    expectPrimed(manager.systemDecoderState());
}

TEST_F(AsrManagerTest, AFailedOrCancelledTranscriptionLeavesBothDecoderStatesCleared)
{
    bool failJoint = false;
    bool failPriming = false;
    Hooks hooks;
    // Sparing encoder_step 0 lets the window get under way before the joint fails.
    hooks.joint = [&failJoint](const FeatureProvider& inputs) {
        if (failJoint && ScriptedModel::inputValue(inputs, "encoder_step") != 0) {
            throw std::runtime_error("joint failed");
        }
    };
    // The decoder run on target 0 is the priming step that follows a window, so this fails after
    // decoding succeeded.
    hooks.decoder = [&failPriming](const FeatureProvider& inputs) {
        if (failPriming && intInput(inputs, "targets") == 0) {
            throw std::runtime_error("priming failed");
        }
    };
    initialize(hooks);
    const auto speech = TransducerTestModels::levelCodedAudio(32000, { { 4, 9 }, { 8, 10 } });

    const struct {
        const char* name;
        bool cancelled;
        bool jointFails;
        bool primingFails;
    } cases[] = {
        { "cancelled before the window", true, false, false },
        { "model failure inside the window", false, true, false },
        // The window advanced the system state; priming the microphone state
        // first then fails.
        { "priming failure after the window", false, false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        failJoint = false;
        failPriming = false;
        // Each case first primes the system state, so a cleared state afterwards shows the failure
        // itself cleared it.
        manager.transcribe(speech, AudioSource::system);
        expectPrimed(manager.systemDecoderState());

        failJoint = c.jointFails;
        failPriming = c.primingFails;
        Platform::CancellationSource cancellation;
        if (c.cancelled) {
            cancellation.cancel();
        }
        EXPECT_ANY_THROW(manager.transcribe(speech, AudioSource::system, cancellation.token()));
        expectCleared(manager.microphoneDecoderState());
        expectCleared(manager.systemDecoderState());
    }
}

TEST_F(AsrManagerTest, AVersionTwoModelSetDecodesWithBlank1024)
{
    const auto samples = TransducerTestModels::levelCodedAudio(32000, { { 2, 5 }, { 6, 7 } });
    // The v2 joint answers 1024 on silence; only the two planted tokens may come out.
    for (const AsrModelVersion version : { AsrModelVersion::v2, AsrModelVersion::v3 }) {
        // Both versions must give only the two planted tokens, whichever blank ID their joint
        // uses.
        initialize({}, version);
        const ASRResult result = manager.transcribe(samples, AudioSource::microphone);
        EXPECT_EQ(result.text, "w5 w7");
        EXPECT_EQ(result.tokenTimings->size(), 2u);
    }
}

TEST_F(AsrManagerTest, CleanupDropsTheModelsUntilTheNextInitialize)
{
    const AsrModels models = TransducerTestModels::scripted();
    manager.initialize(models);
    manager.transcribe(std::vector<float>(16000), AudioSource::microphone);
    manager.cleanup();

    // After cleanup the vocabulary is still readable, but transcribing throws until the next
    // initialize.
    EXPECT_FALSE(manager.isAvailable());
    expectCleared(manager.microphoneDecoderState());
    expectCleared(manager.systemDecoderState());
    EXPECT_EQ(manager.vocabulary(), TransducerTestModels::vocabulary());
    EXPECT_THROW(manager.transcribe(std::vector<float>(16000), AudioSource::microphone), ASRError);

    manager.initialize(models);
    EXPECT_NO_THROW(manager.transcribe(std::vector<float>(16000), AudioSource::microphone));
}

TEST_F(AsrManagerTest, ResetStateZeroesTheDecoderStatesAndKeepsTheModels)
{
    initialize({});
    manager.transcribe(std::vector<float>(16000), AudioSource::microphone);
    manager.resetState();
    expectCleared(manager.microphoneDecoderState());
    expectCleared(manager.systemDecoderState());
    EXPECT_TRUE(manager.isAvailable());
}

TEST_F(AsrManagerTest, PrimingNeedsADecoderModel)
{
    TdtDecoderState state;
    state.lastToken = 4;
    // Without a decoder model, priming throws and leaves the given state untouched, with lastToken
    // still 4.
    EXPECT_THROW(manager.initializeDecoderState(state), ASRError);
    EXPECT_EQ(state.lastToken, 4);
    EXPECT_THROW(manager.resetDecoderState(AudioSource::system), ASRError);
}

TEST_F(AsrManagerTest, AnEncoderOutputWithoutFramesOrLengthFailsAndReturnsThePooledArray)
{
    const struct {
        const char* missing;
        const char* message;
    } cases[] = {
        { "encoder", "ASR processing failed: Invalid encoder output" },
        { "encoder_length", "ASR processing failed: Invalid encoder output length" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.missing);
        AsrModels models = TransducerTestModels::scripted();
        const std::string missing = c.missing;
        // Produces both outputs, then removes the one named by the case.
        models.encoder = std::make_shared<ScriptedModel>([missing](const FeatureProvider&) {
            Platform::ml::FeatureMap outputs {
                { "encoder", FeatureValue::withMultiArray(MultiArray({ 1, 1024, 188 }, DataType::float32)) },
                { "encoder_length",
                    FeatureValue::withMultiArray(ScriptedModel::filledArray({ 1 }, 188, DataType::int32)) },
            };
            outputs.erase(missing);
            return outputs;
        });
        manager.initialize(models);
        // Key of the 1x240000 float32 window array; an unchanged count means the array went back
        // to the pool on the error path.
        const MLArrayCache::CacheKey key { { 1, 240000 }, DataType::float32 };
        const auto pooled = sharedMLArrayCache().arrayCount(key);
        try {
            manager.transcribe(std::vector<float>(16000), AudioSource::microphone);
            FAIL() << "expected processingFailed";
        } catch (const ASRError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        EXPECT_EQ(sharedMLArrayCache().arrayCount(key), pooled);
    }
}

// An encoder that declares its inputs and records the names it was given.
std::shared_ptr<ScriptedModel> declaringEncoder(
    std::shared_ptr<const Platform::ml::Model> inner, std::vector<std::string> declared, std::set<std::string>& given)
{
    Platform::ml::ModelDescription description;
    for (const auto& name : declared) {
        // Each declared input is given a float32 shape of {-1}.
        description.inputDescriptionsByName[name] = { name, { -1 }, DataType::float32 };
    }
    return std::make_shared<ScriptedModel>(
        [inner, &given](const FeatureProvider& input) {
            // Records the names it received, then returns the inner model's outputs unchanged.
            given = input.featureNames();
            const auto output = inner->prediction(input);
            Platform::ml::FeatureMap outputs;
            for (const auto& name : output->featureNames()) {
                outputs.insert_or_assign(name, *output->featureValue(name));
            }
            return outputs;
        },
        Platform::ml::ModelConfiguration {}, description);
}

TEST_F(AsrManagerTest, TheEncoderGetsWhatItsDescriptionDeclares)
{
    AsrModels models = TransducerTestModels::scripted();
    std::set<std::string> given;
    models.encoder = declaringEncoder(models.encoder, { "mel", "mel_length" }, given);
    manager.initialize(models);
    manager.transcribe(std::vector<float>(16000), AudioSource::microphone);
    // The preprocessor output itself, without the preprocessor's inputs.
    EXPECT_EQ(given, (std::set<std::string> { "mel", "mel_length" }));

    // Wraps the first wrapper and declares speaker, which neither the preprocessor output nor the
    // fallback inputs supply.
    models.encoder = declaringEncoder(models.encoder, { "mel", "audio_length", "speaker" }, given);
    manager.initialize(models);
    try {
        manager.transcribe(std::vector<float>(16000), AudioSource::microphone);
        FAIL() << "expected processingFailed";
    } catch (const ASRError& error) {
        EXPECT_EQ(error.kind(), ASRErrorKind::processingFailed);
        EXPECT_EQ(error.detail(),
            "Missing required encoder input: speaker. Available inputs: mel, mel_length, "
            "fallback inputs: audio_length, audio_signal");
    }
}

TEST_F(AsrManagerTest, TranscribesAPCMBufferInTheTargetFormat)
{
    initialize({});
    const auto samples = TransducerTestModels::levelCodedAudio(20000, { { 5, 42 } });
    // Built in the manager's default target format and holding the same samples as the in-memory
    // case, so it should decode to the planted token.
    Platform::audio::PCMBuffer buffer(
        AudioConverter::defaultTargetFormat(), static_cast<std::uint32_t>(samples.size()));
    std::copy(samples.begin(), samples.end(), buffer.floatChannelData()[0]);
    buffer.setFrameLength(static_cast<std::uint32_t>(samples.size()));

    EXPECT_EQ(manager.transcribe(buffer, AudioSource::microphone).text, "w42");
}

TEST(AsrManagerVocabularyBoostingTest, RescoresInMemoryTranscriptionsUntilBoostingIsDisabled)
{
    Murmuro::testing::ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", "/data/home");
    std::shared_ptr<::testing::NiceMock<MockCtcKeywordSpotter>> spotter;
    std::shared_ptr<::testing::NiceMock<MockVocabularyRescorer>> rescorer;
    // The factories keep the mocks they build, so expectations can be set after
    // configureVocabularyBoosting has created them.
    const VocabularyBoostingServices services {
        [&spotter](const CtcModels& models, int blankId) {
            spotter = std::make_shared<::testing::NiceMock<MockCtcKeywordSpotter>>(models, blankId);
            return spotter;
        },
        [&rescorer](std::shared_ptr<const CtcKeywordSpotter> owner, const CustomVocabularyContext& vocabulary,
            const VocabularyRescorer::Config& config, const std::filesystem::path&) {
            rescorer = std::make_shared<::testing::NiceMock<MockVocabularyRescorer>>(owner, vocabulary, config);
            return rescorer;
        },
    };
    AsrManager manager(ASRConfig::defaultConfig(), services);
    manager.initialize(TransducerTestModels::scripted());
    CustomVocabularyContext vocabulary;
    vocabulary.terms.push_back({ "Ondria", {}, {}, {}, std::vector<int> { 1 }, "Ondria" });
    manager.configureVocabularyBoosting(vocabulary, CtcModels {});

    const auto samples = TransducerTestModels::levelCodedAudio(20000, { { 5, 42 } });
    // WillOnce allows one call, so a spotter call from the transcription after cleanup would fail
    // the test.
    EXPECT_CALL(*spotter, spotKeywordsWithLogProbs)
        .WillOnce([&samples](std::span<const float> audio, const CustomVocabularyContext&, std::optional<float>,
                      const Platform::CancellationToken&) {
            // The samples as given, not the padded window.
            EXPECT_EQ(audio.size(), samples.size());
            // Non-empty log probabilities, so rescoring is not skipped before the rescorer.
            return CtcKeywordSpotter::SpotKeywordsResult { {}, { { -0.1f } }, 0.04, 1 };
        });
    VocabularyRescorer::RescoringResult replacement;
    replacement.originalWord = "w42";
    replacement.replacementWord = "Ondria";
    replacement.shouldReplace = true;
    EXPECT_CALL(*rescorer, ctcTokenRescore)
        .WillOnce(::testing::Return(VocabularyRescorer::RescoreOutput { "Ondria", { replacement }, true }));

    const ASRResult rescored = manager.transcribe(samples, AudioSource::microphone);
    EXPECT_EQ(rescored.text, "Ondria");
    EXPECT_EQ(rescored.ctcAppliedTerms, std::vector<std::string> { "Ondria" });

    // After cleanup and a new initialize, the transcript returns as decoded, without rescoring.
    manager.cleanup();
    manager.initialize(TransducerTestModels::scripted());
    EXPECT_EQ(manager.transcribe(samples, AudioSource::microphone).text, "w42");
}
