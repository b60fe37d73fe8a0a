/*
 * Exercises SpeechTranscriptionService, which runs a speech recogniser on the audio passed to
 * consume between start and finish or stop. It delivers transcript updates to a callback on the
 * service's thread. A fixture pairs the service with a fake recogniser whose counters and
 * semaphores show what reached the analysis and let a test wait for it. makeUpdate's conversion of
 * recogniser results is checked on its own. The cases cover delivery order at finish, audio
 * dropped outside a run, stop discarding queued updates, a second start replacing the run, start
 * failures, cancellation while the model loads, and one run against the system recogniser.
 */
#include "Corvale/capture/SpeechTranscriptionService.h"

#include "Corvale/capture/TranscriptionError.h"
#include "Corvale/capture/tests/CapturedSpeech.h"
#include "Corvale/capture/tests/FakeSpeechRecognizer.h"
#include "Corvale/testing/CoroutineHarness.h"
#include "Platform/CancellationToken.h"
#include "Platform/speech/SystemSpeechRecognizer.h"
#include "Platform/speech/testing/SpokenSample.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Corvale {
namespace {

using Platform::audio::AudioFormat;
using Platform::audio::CommonFormat;
using Platform::audio::PCMBuffer;
using Platform::speech::SpeechRecognitionResult;

// 1,600 zero samples are 100 ms at the 16 kHz format that start reports.
PCMBuffer silence(std::uint32_t count = 1600)
{
    const std::vector<std::int16_t> samples(count, 0);
    return testing::samplesBuffer(samples.data(), count);
}

TEST(SpeechTranscriptionServiceUpdate, ResultsBecomeUpdatesByTheRoundingAndClampingRules)
{
    struct Case {
        const char* name;
        SpeechRecognitionResult result;
        std::optional<TranscriptUpdate> expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Seconds become milliseconds rounded half away from zero: 1.2345 s gives 1234.5, which
    // becomes 1235. A start below zero is clamped to 0, and a duration is at least 1 ms, so 0.0004
    // s gives 1. Blank text, NaN and 1e17 s (1e20 ms, past the 64-bit range) give no update.
    const Case cases[] = {
        { "trimmed", { "  hello there \n", 0.5, 1.0, true }, TranscriptUpdate { 500, 1000, "hello there", true } },
        { "half away from zero", { "a", 1.2345, 0.0004, false }, TranscriptUpdate { 1235, 1, "a", false } },
        { "negative start", { "a", -0.3, 0.25, true }, TranscriptUpdate { 0, 250, "a", true } },
        { "zero duration", { "a", 2, 0, true }, TranscriptUpdate { 2000, 1, "a", true } },
        { "only white space", { " \t\n ", 1, 1, true }, std::nullopt },
        { "empty", { "", 1, 1, true }, std::nullopt },
        { "not a number", { "a", nan, 1, true }, std::nullopt },
        { "beyond 64 bits", { "a", 1e17, 1, true }, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto update = SpeechTranscriptionService::makeUpdate(c.result);
        // An expected nullopt must produce no update, and the fields are compared only when both
        // exist.
        ASSERT_EQ(update.has_value(), c.expected.has_value());
        if (update) {
            EXPECT_EQ(update->startMilliseconds, c.expected->startMilliseconds);
            EXPECT_EQ(update->durationMilliseconds, c.expected->durationMilliseconds);
            EXPECT_EQ(update->text, c.expected->text);
            EXPECT_EQ(update->isFinal, c.expected->isFinal);
        }
    }
}

class SpeechTranscriptionServiceTest : public ::testing::Test {
protected:
    // Shared, so the test can inspect and steer the fake while the service holds it.
    std::shared_ptr<fakes::FakeSpeechRecognizer> recognizer = std::make_shared<fakes::FakeSpeechRecognizer>();
    Platform::qt::Executor engine { QStringLiteral("test-engine"), 1 };
    SpeechTranscriptionService service { engine, recognizer };
    std::vector<TranscriptUpdate> updates;
    std::vector<QThread*> deliveryThreads;

    AudioFormat start()
    {
        // Records every update together with the thread it arrived on, for the thread check in the
        // first test.
        return runTask(service.start([this](const TranscriptUpdate& update) {
            updates.push_back(update);
            deliveryThreads.push_back(QThread::currentThread());
        }));
    }

    // Waits until the analysis thread has handed on `count` buffers' results.
    void awaitAnalyzed(int count)
    {
        // Each acquire waits for one release of the fake's analyzed semaphore, one per buffer.
        for (int i = 0; i < count; ++i) {
            recognizer->analyzed.acquire();
        }
    }

    // Besides throwing, a failed start must leave no run: later audio is not analysed and finish
    // delivers nothing.
    template <typename Error> void expectStartFails(const char* what)
    {
        try {
            start();
            ADD_FAILURE() << "expected " << what;
        } catch (const Error&) {
        }
        service.consume(silence(), {});
        runTask(service.finish());
        EXPECT_EQ(recognizer->samplesAnalyzed, 0);
        EXPECT_TRUE(updates.empty());
    }
};

TEST_F(SpeechTranscriptionServiceTest, FinishDeliversEveryUpdateInOrderOnTheServiceThreadBeforeReturning)
{
    // The negotiated format is 16-bit integer PCM at 16 kHz with one channel.
    EXPECT_EQ(start(), AudioFormat(CommonFormat::pcmFormatInt16, 16000, 1, true));
    for (int i = 0; i < 3; ++i) {
        service.consume(silence(), {});
    }
    runTask(service.finish());

    // Three provisional updates arrive, one per buffer, then one final update from finish.
    ASSERT_EQ(updates.size(), 4u);
    EXPECT_EQ(updates[0].text, "heard 1");
    EXPECT_EQ(updates[1].text, "heard 2");
    EXPECT_EQ(updates[2].text, "heard 3");
    EXPECT_FALSE(updates[2].isFinal);
    EXPECT_EQ(updates[3].text, "final 3");
    EXPECT_TRUE(updates[3].isFinal);
    // Three 1,600-sample buffers at 16 kHz make 300 ms.
    EXPECT_EQ(updates[3].durationMilliseconds, 300);
    // Every update is delivered on the service's thread.
    for (QThread* thread : deliveryThreads) {
        EXPECT_EQ(thread, service.thread());
    }
    // finish finalizes the analysis exactly once.
    EXPECT_EQ(recognizer->finalized, 1);
}

TEST_F(SpeechTranscriptionServiceTest, AudioOutsideARunIsDropped)
{
    service.consume(silence(), {});
    // Calling finish on a service that was never started returns at once.
    runTask(service.finish()); // never started: returns at once
    start();
    // Stopping right after start, and again with no run, leaves nothing for the next consume to
    // feed.
    service.stop();
    service.stop();
    service.consume(silence(), {});
    start();
    runTask(service.finish());
    // Audio after finish is dropped too; processEvents lets any queued delivery run before the
    // checks.
    service.consume(silence(), {});
    QCoreApplication::processEvents();

    EXPECT_EQ(recognizer->samplesAnalyzed, 0);
    EXPECT_TRUE(updates.empty());
}

TEST_F(SpeechTranscriptionServiceTest, FinishWithoutAudioCancelsTheAnalysisAndDeliversNothing)
{
    start();
    runTask(service.finish());
    // With no audio, finish cancels the analysis instead of finalizing it.
    EXPECT_EQ(recognizer->cancelled, 1);
    EXPECT_EQ(recognizer->finalized, 0);
    EXPECT_TRUE(updates.empty());
}

TEST_F(SpeechTranscriptionServiceTest, StopDeliversNothingMoreEvenWhatWasAlreadyQueued)
{
    start();
    service.consume(silence(), {});
    // The fake has analysed the buffer, and its update waits in the event queue.
    awaitAnalyzed(1); // its update is queued, not yet delivered
    service.stop();
    // Waits until the fake's session has ended, so the checks see the final state.
    recognizer->ended.acquire();
    // Two rounds of event processing give any queued delivery a chance to run.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(updates.empty());
    EXPECT_EQ(recognizer->finalized, 0);
}

TEST_F(SpeechTranscriptionServiceTest, NewStartEndsTheOldRunAndBeginsAFreshTimeline)
{
    start();
    service.consume(silence(3200), {});
    awaitAnalyzed(1);
    // The second start ends the first run, so the update from its 200 ms buffer is never
    // delivered.
    start();
    service.consume(silence(1600), {});
    runTask(service.finish());

    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].text, "heard 1");
    EXPECT_EQ(updates[0].durationMilliseconds, 100) << "the new run's timeline starts at 0";
    EXPECT_EQ(updates[1].text, "final 1");
    // One recogniser session is made per successful start.
    EXPECT_EQ(recognizer->sessionsMade, 2);
}

TEST_F(SpeechTranscriptionServiceTest, StartFailuresLeaveNoRun)
{
    // Without a locale, the fake reports no English support.
    recognizer->locale.reset();
    expectStartFails<TranscriptionError>("englishUnsupported");
    try {
        start();
    } catch (const TranscriptionError& error) {
        EXPECT_EQ(error.kind(), TranscriptionError::Kind::englishUnsupported);
    }

    // Restoring the locale makes the missing format the cause of the next failure.
    recognizer->locale = "en-US";
    recognizer->format.reset();
    try {
        start();
        ADD_FAILURE();
    } catch (const TranscriptionError& error) {
        EXPECT_EQ(error.kind(), TranscriptionError::Kind::noCompatibleOfflineModel);
    }

    recognizer->format = AudioFormat(CommonFormat::pcmFormatInt16, 16000, 1, true);
    // The install error reaches the caller as the PlatformError itself.
    recognizer->installError = Platform::PlatformError("Assets", 3, "no network");
    expectStartFails<Platform::PlatformError>("the installation error");
    // None of the failed starts made a session.
    EXPECT_EQ(recognizer->sessionsMade, 0);
}

TEST_F(SpeechTranscriptionServiceTest, StopWhileTheModelLoadsCancelsTheStart)
{
    // A semaphore at 0 holds the fake's model load until it is released.
    recognizer->loading.emplace(0);
    // The start is left pending, so that stop arrives while the model load is held.
    auto starting = service.start([this](const TranscriptUpdate& update) { updates.push_back(update); });
    service.stop();
    recognizer->loading->release();
    // Once released, the load finds the start cancelled, so the task throws CancellationError.
    EXPECT_THROW(runTask(std::move(starting)), Platform::CancellationError);
    // The cancelled start left no run, so this audio is not analysed.
    service.consume(silence(), {});
    QCoreApplication::processEvents();
    EXPECT_EQ(recognizer->samplesAnalyzed, 0);
}

// The system recogniser end to end: a sentence spoken by espeak-ng goes in
// in capture-sized buffers and comes out as final updates.
TEST(SpeechTranscriptionServiceSystemRecognizer, TranscribesASpokenSentence)
{
    // Skips rather than fails when espeak-ng is missing, since the samples are synthesised with
    // it.
    if (!Platform::speech::testing::speechSynthesizerAvailable()) {
        GTEST_SKIP() << "espeak-ng is not installed";
    }
    Platform::qt::Executor engine(QStringLiteral("test-engine"), 1);
    SpeechTranscriptionService service(engine);
    std::vector<TranscriptUpdate> updates;
    const AudioFormat format
        = runTask(service.start([&](const TranscriptUpdate& update) { updates.push_back(update); }));
    ASSERT_EQ(format, AudioFormat(CommonFormat::pcmFormatInt16, 16000, 1, true));

    // Synthesises the sentence into samples for the recogniser.
    const auto samples = Platform::speech::testing::spokenSamples("I want to go home.");
    ASSERT_FALSE(samples.empty());
    // Passes the samples in capture-sized buffers.
    testing::consumeAsCaptured(service, samples);
    runTask(service.finish());

    QString finalText;
    for (const auto& update : updates) {
        EXPECT_FALSE(update.text.isEmpty());
        EXPECT_GE(update.startMilliseconds, 0);
        EXPECT_GE(update.durationMilliseconds, 1);
        if (update.isFinal) {
            finalText += update.text + " ";
        }
    }
    // Only two of the spoken words are required among the final texts.
    const QStringList words = finalText.split(' ', Qt::SkipEmptyParts);
    EXPECT_TRUE(words.contains("want")) << finalText.toStdString();
    EXPECT_TRUE(words.contains("go")) << finalText.toStdString();
}

} // namespace
} // namespace Corvale
