/*
 * Tests for Qwen3StreamingManager, which buffers 16 kHz audio and runs a transcription once enough
 * new audio has arrived since the last one. Updates use only the newest maxAudioSeconds, while
 * finish transcribes the whole buffer and then clears it. Each test drives a recogniser whose
 * decoder replays scripted tokens and records its calls, so the prefill length shows how much
 * audio a transcription covered. Other tests cover invalid durations, a failing recogniser and
 * audio added during an update.
 */
#include "Murmuro/streaming/Qwen3AsrError.h"
#include "Murmuro/streaming/Qwen3StreamingManager.h"
#include "Murmuro/streaming/tests/Qwen3TestModels.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <stdexcept>
#include <string>
#include <optional>
#include <thread>
#include <vector>

using namespace Murmuro;
using Murmuro::testing::Qwen3TestModels;
using Murmuro::testing::Qwen3TokenScript;

namespace {

// 16000 samples per second; the pattern stays in [-0.05, 0.041] and is deterministic, e.g. 0.5 s
// gives 8000 samples.
std::vector<float> qwen3Seconds(double seconds)
{
    std::vector<float> samples(static_cast<std::size_t>(seconds * 16000.0));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<float>((i * 13) % 11) / 110.0f - 0.05f;
    }
    return samples;
}

// Prompt length of a transcription of `seconds` without a language.
std::int64_t qwen3PromptLength(double seconds)
{
    // 100 frames per second: 15 fixed rows, 13 per full second, and the leftover frames rounded up
    // in eighths; 2.0 s gives 15 + 26 = 41, and 31.5 s gives 15 + 403 + 7 = 425.
    const auto frames = static_cast<std::int64_t>(seconds * 100.0);
    const std::int64_t partial = frames % 100;
    return 15 + frames / 100 * 13 + (partial + 7) / 8;
}

class Qwen3StreamingTest : public ::testing::Test {
protected:
    // Rows of the latest transcription's prefill.
    std::int64_t lastPromptLength() const
    {
        // The newest call made on a fresh state is the latest prefill; 0 if no transcription has
        // run.
        const auto calls = script_.calls();
        for (auto call = calls.rbegin(); call != calls.rend(); ++call) {
            if (call->callInState == 0) {
                return call->length;
            }
        }
        return 0;
    }

    // Tokens for "Hello", "Ġworld" and the end token, so every transcription reads "Hello world".
    Qwen3TokenScript script_ { { 9707, 1879, 151645 } };
    std::shared_ptr<Qwen3AsrManager> recogniser_
        = std::make_shared<Qwen3AsrManager>(Qwen3TestModels::models(script_.model()));
    // Built with the default configuration, which later tests rely on (2 s chunks, 30 s window).
    Qwen3StreamingManager streaming_ { recogniser_ };
};

} // namespace

TEST_F(Qwen3StreamingTest, AnUpdateIsDueOnceEnoughAudioHasCome)
{
    for (int i = 0; i < 3; ++i) {
        // 1.5 s is still below the chunk, so no update is due yet.
        EXPECT_EQ(streaming_.addAudio(qwen3Seconds(0.5)), std::nullopt) << i;
    }
    EXPECT_EQ(streaming_.addAudio(qwen3Seconds(0.5)), (Qwen3StreamingResult { "Hello world", 2.0, false }));
    EXPECT_EQ(streaming_.currentTranscript(), "Hello world");
    EXPECT_EQ(lastPromptLength(), qwen3PromptLength(2.0));

    // A shorter chunk applies from the next call.
    streaming_.configure({ .minAudioSeconds = 1.0, .chunkSeconds = 0.5, .maxAudioSeconds = 30.0, .language = {} });
    EXPECT_EQ(streaming_.addAudio(qwen3Seconds(0.25)), std::nullopt);
    // Two quarter seconds reach the new 0.5 s chunk; the duration counts all 2.5 s buffered.
    EXPECT_EQ(streaming_.addAudio(qwen3Seconds(0.25)), (Qwen3StreamingResult { "Hello world", 2.5, false }));
}

TEST_F(Qwen3StreamingTest, DurationsThatAreNoSampleCountsAreRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    std::vector<Qwen3StreamingConfig> refused;
    // NaN, infinities, negatives and 1e300 (too large to become a sample count) are refused in
    // every duration field.
    for (const double seconds : { nan, infinity, -infinity, -1.0, 1e300 }) {
        refused.push_back({ .minAudioSeconds = seconds, .chunkSeconds = 2.0, .maxAudioSeconds = 30.0, .language = {} });
        refused.push_back({ .minAudioSeconds = 1.0, .chunkSeconds = seconds, .maxAudioSeconds = 30.0, .language = {} });
        refused.push_back({ .minAudioSeconds = 1.0, .chunkSeconds = 2.0, .maxAudioSeconds = seconds, .language = {} });
    }
    for (const Qwen3StreamingConfig& config : refused) {
        SCOPED_TRACE(std::to_string(config.minAudioSeconds) + " " + std::to_string(config.chunkSeconds) + " "
            + std::to_string(config.maxAudioSeconds));
        EXPECT_THROW(Qwen3StreamingManager(recogniser_, config), std::invalid_argument);
        EXPECT_THROW(streaming_.configure(config), std::invalid_argument);
    }

    // The defaults stay in force.
    EXPECT_EQ(streaming_.addAudio(qwen3Seconds(35.0)), (Qwen3StreamingResult { "Hello world", 30.0, false }));
}

TEST_F(Qwen3StreamingTest, UpdatesKeepTheNewestThirtySecondsButFinishTakesAll)
{
    EXPECT_EQ(streaming_.addAudio(qwen3Seconds(35.0)), (Qwen3StreamingResult { "Hello world", 30.0, false }));
    // The buffer itself is trimmed to the newest 30 s after the update.
    EXPECT_EQ(streaming_.currentAudioDuration(), 30.0);
    EXPECT_EQ(lastPromptLength(), qwen3PromptLength(30.0));

    EXPECT_EQ(streaming_.addAudio(qwen3Seconds(1.5)), std::nullopt);
    // Finish ignores the window: the trimmed 30 s plus the 1.5 s added since give a 31.5 s prompt,
    // and the state is cleared afterwards.
    EXPECT_EQ(streaming_.finish(), (Qwen3StreamingResult { "Hello world", 31.5, true }));
    EXPECT_EQ(lastPromptLength(), qwen3PromptLength(31.5));
    EXPECT_EQ(streaming_.currentAudioDuration(), 0.0);
    EXPECT_EQ(streaming_.currentTranscript(), "");
}

TEST_F(Qwen3StreamingTest, FinishTranscribesOnlyNewAudioOfTheMinimumLength)
{
    streaming_.addAudio(qwen3Seconds(2.0));
    const std::size_t predictions = script_.calls().size();
    // No audio arrived after the last update, so finish returns its transcript without a new
    // decoder call.
    EXPECT_EQ(streaming_.finish(), (Qwen3StreamingResult { "Hello world", 2.0, true }));
    EXPECT_EQ(script_.calls().size(), predictions);
    EXPECT_EQ(streaming_.currentAudioDuration(), 0.0);

    streaming_.addAudio(qwen3Seconds(0.8));
    // 0.8 s is below the minimum, so finish returns an empty transcript without calling the
    // decoder.
    EXPECT_EQ(streaming_.finish(), (Qwen3StreamingResult { "", 0.8, true }));
    EXPECT_EQ(script_.calls().size(), predictions);
}

TEST(Qwen3Streaming, AFailingRecogniserKeepsTheBufferAndTheCount)
{
    // A recogniser without models throws on every transcription.
    Qwen3StreamingManager streaming(std::make_shared<Qwen3AsrManager>());
    EXPECT_THROW(streaming.addAudio(qwen3Seconds(2.0)), Qwen3AsrError);
    EXPECT_EQ(streaming.currentAudioDuration(), 2.0);
    // Still due after a tenth of a second: the count was not reset.
    EXPECT_THROW(streaming.addAudio(qwen3Seconds(0.1)), Qwen3AsrError);
    EXPECT_THROW(streaming.finish(), Qwen3AsrError);
    EXPECT_DOUBLE_EQ(streaming.currentAudioDuration(), 2.1);
    // Only reset clears the buffer after the failures.
    streaming.reset();
    EXPECT_EQ(streaming.currentAudioDuration(), 0.0);
}

TEST(Qwen3Streaming, AudioAddedDuringAnUpdateWaitsInTheLiveBuffer)
{
    // The first prefill holds on until the other thread's samples are in.
    std::atomic<bool> firstStarted { false };
    std::atomic<bool> released { false };
    // Set after construction, because the decoder's closure exists before the manager does.
    Qwen3StreamingManager* streamingOf = nullptr;
    const auto decoder = std::make_shared<Murmuro::testing::ScriptedModel>(
        [&](const Platform::ml::FeatureProvider& input, Murmuro::testing::ScriptedModel::State&) {
            // Only the first decoder call blocks, until the main thread's 0.5 s has reached the
            // buffer.
            if (!firstStarted.exchange(true)) {
                while (streamingOf->currentAudioDuration() < 2.5) {
                    std::this_thread::yield();
                }
                released = true;
            }
            Platform::ml::MultiArray logits({ 1, 1, 151936 }, Platform::ml::DataType::float32);
            const auto length = input.featureValue("hidden_states")->multiArrayValue().shape().at(1);
            // "Hello" for the first update's 2 s, "world" for 2.5 s, then the end.
            logits.setValue(length == 1 ? 151645 : length == qwen3PromptLength(2.0) ? 9707 : 1879, 1.0);
            return Platform::ml::FeatureMap { { "logits", Platform::ml::FeatureValue::withMultiArray(logits) } };
        },
        std::map<std::string, std::vector<float>> {});
    Qwen3StreamingManager streaming(std::make_shared<Qwen3AsrManager>(Qwen3TestModels::models(decoder)));
    streamingOf = &streaming;
    // Minimum 1 s and 2 s chunks, so the 2 s added by the updater thread is due at once.
    streaming.configure({ .minAudioSeconds = 1.0, .chunkSeconds = 2.0, .maxAudioSeconds = 30.0, .language = {} });

    std::optional<Qwen3StreamingResult> first;
    std::thread updater([&] { first = streaming.addAudio(qwen3Seconds(2.0), {}); });
    while (!firstStarted) {
        std::this_thread::yield();
    }
    // Due as well: it transcribes once the first update is done.
    const auto second = streaming.addAudio(qwen3Seconds(0.5));
    updater.join();
    EXPECT_TRUE(released);
    ASSERT_TRUE(first.has_value());
    // The duration includes the 0.5 s added mid-update, while the transcript covers only the 2 s
    // prompt.
    EXPECT_EQ(first->audioDuration, 2.5);
    EXPECT_EQ(first->transcript, "Hello");
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->audioDuration, 2.5);
    // The second transcription covered all 2.5 s, as only that prompt length yields "world".
    EXPECT_EQ(second->transcript, "world");
}
