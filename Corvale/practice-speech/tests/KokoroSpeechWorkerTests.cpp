/*
 * Drives KokoroSpeechWorker with fake synthesizers, so each test decides when a preparation ends
 * and which call fails with which exception. recordingSynthesizer logs voices and texts under a
 * mutex, because the engine thread appends to the log while the test thread reads it.
 * numberedSynthesizer stamps each audio with the number of the preparation that built it, so an
 * assertion on the bytes shows which synthesizer answered. The tests cover shared and failed
 * preparations, voice failures limited to one call, cancellation by executor shutdown or
 * cancelWork, and the text length limit. They also cover the rule that only a stopped-model error
 * makes the worker drop its synthesizer and prepare again at the next request.
 */
#include "Corvale/practice-speech/KokoroSpeechWorker.h"

#include "Corvale/testing/CoroutineHarness.h"
#include "Murmuro/tts-text/TTSError.h"
#include "Platform/PlatformError.h"
#include "Platform/ml/ModelLoadFailure.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <semaphore>
#include <stdexcept>
#include <thread>

namespace Corvale {
namespace KokoroSpeechWorkerTests {
namespace {

// What the fake engine was asked, from the engine thread.
struct EngineLog {
    std::mutex lock;
    std::vector<std::string> preparedVoices;
    std::vector<std::string> usedVoices;
    std::vector<std::string> synthesized;

    // Takes a pointer to one of the three lists and returns a copy made under the lock, so the
    // test compares a snapshot rather than a vector the engine thread may still be appending to.
    std::vector<std::string> copy(std::vector<std::string> EngineLog::*list)
    {
        std::lock_guard guard(lock);
        return this->*list;
    }
};

// useVoice throws runtime_error for "xx_broken" and logs any other voice. synthesize logs
// "voice:text" and returns the bytes "RIFF <voice> <text>"; for example, af_bella and "Hi." give
// "RIFF af_bella Hi.".
KokoroSpeechWorker::Synthesizer recordingSynthesizer(std::shared_ptr<EngineLog> log)
{
    return {
        .useVoice =
            [log](const std::string& voice, const Platform::CancellationToken&) {
                if (voice == "xx_broken") {
                    throw std::runtime_error("no such voice");
                }
                std::lock_guard guard(log->lock);
                log->usedVoices.push_back(voice);
            },
        .synthesize =
            [log](const std::string& text, const std::string& voice, const Platform::CancellationToken&) {
                std::lock_guard guard(log->lock);
                log->synthesized.push_back(voice + ":" + text);
                const std::string audio = "RIFF " + voice + " " + text;
                return std::vector<std::uint8_t>(audio.begin(), audio.end());
            },
    };
}

using Platform::ml::ModelLoadFailure;

// The "MLModel" domain together with stoppedCode is the pair the worker treats as a stopped model;
// the cases below show that the same code under another domain is not.
std::exception_ptr modelStopped()
{
    return std::make_exception_ptr(Platform::PlatformError("MLModel", ModelLoadFailure::stoppedCode,
        ModelLoadFailure::stoppedText("/r/kokoro_21_15s.mlmodelc/model.pt", "its process was killed (SIGKILL)")));
}

// What the synthesizer of the preparation numbered `preparation` answers:
// the number tells which synthesizer spoke.
std::vector<std::uint8_t> numberedAudio(int preparation, const std::string& voice, const std::string& text)
{
    // For example, preparation 2, af_heart and "Hi." give "RIFF 2 af_heart Hi.".
    const std::string audio = "RIFF " + std::to_string(preparation) + " " + voice + " " + text;
    return std::vector<std::uint8_t>(audio.begin(), audio.end());
}

// A synthesizer whose syntheses name its preparation, and whose first
// synthesis, or first voice made usable, fails with `error` when one is
// given.
KokoroSpeechWorker::Synthesizer numberedSynthesizer(
    int preparation, std::exception_ptr failedSynthesis = nullptr, std::exception_ptr failedVoice = nullptr)
{
    // Turns an error into a callable that rethrows it on its first call only. exchange(false) on
    // the shared flag lets exactly one caller see true, even when two engine threads call at once.
    // A null error starts the flag at false, so the callable never throws.
    auto once = [](std::exception_ptr error) {
        return [pending = std::make_shared<std::atomic<bool>>(error != nullptr), error] {
            if (pending->exchange(false)) {
                std::rethrow_exception(error);
            }
        };
    };
    return {
        .useVoice
        = [failOnce = once(failedVoice)](const std::string&, const Platform::CancellationToken&) { failOnce(); },
        .synthesize =
            [failOnce = once(failedSynthesis), preparation](
                const std::string& text, const std::string& voice, const Platform::CancellationToken&) {
                failOnce();
                return numberedAudio(preparation, voice, text);
            },
    };
}

class KokoroSpeechWorkerTest : public ::testing::Test {
protected:
    // One thread, as the application's engine executor.
    Platform::qt::Executor engine_ { QStringLiteral("test-engine"), 1 };
    // Held by shared pointer so that every synthesizer a preparation returns captures the same log
    // as the fixture.
    std::shared_ptr<EngineLog> log_ = std::make_shared<EngineLog>();
};

TEST_F(KokoroSpeechWorkerTest, CallersDuringThePreparationShareItAndOnlyJoinersSwitchVoice)
{
    std::atomic<int> preparations { 0 };
    std::binary_semaphore proceed { 0 };
    // The preparation blocks on proceed, so the second prepare arrives while the first preparation
    // is still running.
    KokoroSpeechWorker worker(engine_, [&](const std::string& voice, const Platform::CancellationToken&) {
        ++preparations;
        proceed.acquire();
        std::lock_guard guard(log_->lock);
        log_->preparedVoices.push_back(voice);
        return recordingSynthesizer(log_);
    });

    QCoro::Task<> first = worker.prepare(QStringLiteral("af_heart"));
    // This call joins the preparation already under way instead of starting another; its voice is
    // not passed to the preparation.
    QCoro::Task<> second = worker.prepare(QStringLiteral("am_adam"));
    // Released only after both tasks exist, so both wait on the same preparation.
    proceed.release();
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_TRUE(worker.isReady());
    EXPECT_EQ(preparations.load(), 1);
    // Only the first caller's voice reaches the preparation; the joiner's am_adam is made usable
    // afterwards through useVoice.
    EXPECT_EQ(log_->copy(&EngineLog::preparedVoices), std::vector<std::string> { "af_heart" });
    EXPECT_EQ(log_->copy(&EngineLog::usedVoices), std::vector<std::string> { "am_adam" })
        << "the preparing caller's voice came preloaded";

    // On a ready worker, prepare skips the preparation and only calls useVoice, which the count
    // staying at 1 shows.
    runTask(worker.prepare(QStringLiteral("af_heart")));
    EXPECT_EQ(preparations.load(), 1);
    EXPECT_EQ(log_->copy(&EngineLog::usedVoices), (std::vector<std::string> { "am_adam", "af_heart" }))
        << "once ready, every call makes its voice usable";
}

TEST_F(KokoroSpeechWorkerTest, AFailedPreparationFailsEveryWaiterAndTheNextCallPreparesAgain)
{
    std::atomic<int> preparations { 0 };
    std::binary_semaphore proceed { 0 };
    KokoroSpeechWorker worker(
        engine_, [&](const std::string&, const Platform::CancellationToken&) -> KokoroSpeechWorker::Synthesizer {
            // Only the first preparation fails; every later one returns a working synthesizer.
            if (++preparations == 1) {
                // Fails only once both callers wait on it: ended sooner, it
                // would be forgotten before the second came.
                proceed.acquire();
                throw Murmuro::TTSError::modelNotFound("kokoro_21_15s.mlmodelc");
            }
            return recordingSynthesizer(log_);
        });

    QCoro::Task<> first = worker.prepare(QStringLiteral("af_heart"));
    QCoro::Task<> second = worker.prepare(QStringLiteral("af_heart"));
    proceed.release();
    EXPECT_THROW(runTask(std::move(first)), Murmuro::TTSError);
    EXPECT_THROW(runTask(std::move(second)), Murmuro::TTSError);
    EXPECT_FALSE(worker.isReady());
    // Before a successful preparation, synthesize throws TTSError.
    EXPECT_THROW(runTask(worker.synthesize(QStringLiteral("Hi."), QStringLiteral("af_heart"))), Murmuro::TTSError);

    // The failure is not remembered, so this prepare runs a fresh preparation (count 2).
    runTask(worker.prepare(QStringLiteral("af_heart")));
    EXPECT_EQ(preparations.load(), 2);
    EXPECT_TRUE(worker.isReady());
    // synthesize takes its voice per call, so af_bella speaks even though only af_heart was
    // prepared.
    EXPECT_EQ(
        runTask(worker.synthesize(QStringLiteral("Hi."), QStringLiteral("af_bella"))), QByteArray("RIFF af_bella Hi."));
}

TEST_F(KokoroSpeechWorkerTest, AVoiceThatCannotBeUsedFailsThePreparationOfThatCallOnly)
{
    KokoroSpeechWorker worker(
        engine_, [&](const std::string&, const Platform::CancellationToken&) { return recordingSynthesizer(log_); });
    runTask(worker.prepare(QStringLiteral("af_heart")));
    // The runtime_error from useVoice reaches this caller unchanged, while the synthesizer stays
    // ready for the next voice.
    EXPECT_THROW(runTask(worker.prepare(QStringLiteral("xx_broken"))), std::runtime_error);
    EXPECT_TRUE(worker.isReady());
    EXPECT_NO_THROW(runTask(worker.prepare(QStringLiteral("af_sky"))));
}

TEST_F(KokoroSpeechWorkerTest, AnExecutorThatTakesNoMoreWorkCancelsThePreparation)
{
    KokoroSpeechWorker worker(
        engine_, [&](const std::string&, const Platform::CancellationToken&) { return recordingSynthesizer(log_); });
    // Shutdown with no wait and queued work dropped: the preparation never runs, and prepare
    // throws CancellationError instead of hanging.
    engine_.shutdown(std::chrono::milliseconds(0), Platform::qt::Executor::QueuedWork::drop);
    EXPECT_THROW(runTask(worker.prepare(QStringLiteral("af_heart"))), Platform::CancellationError);
}

TEST_F(KokoroSpeechWorkerTest, ATextLongerThanAnySentenceNeverReachesTheEngine)
{
    KokoroSpeechWorker worker(
        engine_, [&](const std::string&, const Platform::CancellationToken&) { return recordingSynthesizer(log_); });
    runTask(worker.prepare(QStringLiteral("af_heart")));
    // maximumTextLength characters are accepted, and one more is rejected with TTSError before the
    // engine; the log therefore holds a single synthesis.
    const QString longest(KokoroSpeechWorker::maximumTextLength, QLatin1Char('a'));

    EXPECT_NO_THROW(runTask(worker.synthesize(longest, QStringLiteral("af_heart"))));
    EXPECT_THROW(runTask(worker.synthesize(longest + QLatin1Char('a'), QStringLiteral("af_heart"))), Murmuro::TTSError);
    EXPECT_EQ(log_->copy(&EngineLog::synthesized).size(), 1u);
}

// A model whose process ended fails every prediction after, so only a new
// preparation (a new process) brings Kokoro back; any other failure leaves a
// synthesizer that still works, and preparing again would hold the next
// sentence for seconds for nothing.
TEST_F(KokoroSpeechWorkerTest, OnlyAStoppedModelIsPreparedAgainAndOnlyAtTheNextRequest)
{
    enum class Call { synthesis, voice };
    struct Case {
        const char* name;
        Call failing;
        std::exception_ptr error;
        bool preparedAgain;
    };
    // Only the two cases whose error is the "MLModel" domain with stoppedCode expect a new
    // preparation. A refused input, the stop code under another domain, and TTSError failures all
    // keep the synthesizer.
    const Case cases[] = {
        { "the model stopped during a synthesis", Call::synthesis, modelStopped(), true },
        { "the model stopped while a voice was made usable", Call::voice, modelStopped(), true },
        { "the model refused its input", Call::synthesis,
            std::make_exception_ptr(
                Platform::PlatformError("MLModel", ModelLoadFailure::refusedCode, "Missing input feature ref_s")),
            false },
        { "the same code from another domain", Call::synthesis,
            std::make_exception_ptr(Platform::PlatformError("Other", ModelLoadFailure::stoppedCode, "stopped")),
            false },
        { "the engine made no audio", Call::synthesis,
            std::make_exception_ptr(Murmuro::TTSError::processingFailed("Failed to extract 'audio' output")), false },
        { "the voice file could not be fetched", Call::voice,
            std::make_exception_ptr(Murmuro::TTSError::modelNotFound("Voice embedding JSON unavailable for af_bella")),
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> preparations { 0 };
        // Preparation 1 carries the case's error on the failing call; every later preparation
        // builds a synthesizer that never fails.
        KokoroSpeechWorker worker(engine_, [&](const std::string&, const Platform::CancellationToken&) {
            const int preparation = ++preparations;
            if (preparation > 1) {
                return numberedSynthesizer(preparation);
            }
            return c.failing == Call::synthesis ? numberedSynthesizer(preparation, c.error)
                                                : numberedSynthesizer(preparation, nullptr, c.error);
        });
        runTask(worker.prepare(QStringLiteral("af_heart")));

        try {
            if (c.failing == Call::synthesis) {
                runTask(worker.synthesize(QStringLiteral("Hi."), QStringLiteral("af_heart")));
            } else {
                // A voice failure comes from useVoice, reached by preparing another voice on the
                // ready worker.
                runTask(worker.prepare(QStringLiteral("af_bella")));
            }
            ADD_FAILURE() << "the failure did not come through";
        } catch (...) {
            // Compares exception_ptr identity, so the worker must pass on the engine's own
            // exception object rather than wrap it.
            EXPECT_EQ(std::current_exception(), c.error) << "the engine's own error is passed on";
        }
        // A stopped model leaves the worker unready, and any other failure leaves it ready.
        EXPECT_EQ(worker.isReady(), !c.preparedAgain);
        EXPECT_EQ(preparations.load(), 1) << "nothing prepares before the next request";

        // After a stop, this prepare builds synthesizer 2 and the audio is stamped 2; otherwise no
        // preparation runs and synthesizer 1 still answers.
        runTask(worker.prepare(QStringLiteral("af_heart")));
        EXPECT_EQ(preparations.load(), c.preparedAgain ? 2 : 1);
        EXPECT_EQ(runTask(worker.synthesize(QStringLiteral("Hi."), QStringLiteral("af_heart"))),
            c.preparedAgain ? QByteArray("RIFF 2 af_heart Hi.") : QByteArray("RIFF 1 af_heart Hi."));
    }
}

// Two syntheses of one synthesizer overlap: the first to report the stop
// has the model loaded again, and the second, reporting it late, must not
// throw away the model just loaded.
TEST_F(KokoroSpeechWorkerTest, AStopReportedAfterANewerPreparationLeavesTheNewerSynthesizer)
{
    // Two threads, so the two syntheses below run at the same time.
    Platform::qt::Executor twoThreads { QStringLiteral("test-engine"), 2 };
    std::binary_semaphore proceed { 0 };
    std::atomic<int> preparations { 0 };
    KokoroSpeechWorker worker(twoThreads, [&](const std::string&, const Platform::CancellationToken&) {
        const int preparation = ++preparations;
        KokoroSpeechWorker::Synthesizer synthesizer = numberedSynthesizer(preparation);
        if (preparation == 1) {
            // Synthesizer 1 reports a stop on every synthesis. "Late." first waits on proceed, so
            // its report arrives after the second preparation has finished.
            synthesizer.synthesize = [&proceed](const std::string& text, const std::string&,
                                         const Platform::CancellationToken&) -> std::vector<std::uint8_t> {
                if (text == "Late.") {
                    proceed.acquire();
                }
                std::rethrow_exception(modelStopped());
            };
        }
        return synthesizer;
    });
    runTask(worker.prepare(QStringLiteral("af_heart")));

    // Started, but held on the engine until proceed is released.
    QCoro::Task<QByteArray> late = worker.synthesize(QStringLiteral("Late."), QStringLiteral("af_heart"));
    EXPECT_THROW(
        runTask(worker.synthesize(QStringLiteral("Hi."), QStringLiteral("af_heart"))), Platform::PlatformError);
    // The stop from "Hi." leaves the worker unready, so this prepare builds synthesizer 2.
    EXPECT_NO_THROW(runTask(worker.prepare(QStringLiteral("af_heart"))));
    proceed.release();
    // The late stop reaches its own caller, but it belongs to synthesizer 1 and must not drop
    // synthesizer 2. Only the stamp 2 below and the count of 2 show that it did not.
    EXPECT_THROW(runTask(std::move(late)), Platform::PlatformError);

    EXPECT_TRUE(worker.isReady());
    EXPECT_EQ(runTask(worker.synthesize(QStringLiteral("Hi."), QStringLiteral("af_heart"))),
        QByteArray("RIFF 2 af_heart Hi."));
    EXPECT_EQ(preparations.load(), 2);
}

// Loading the model again may fail as any first load may: that request
// falls back, nothing retries behind the user's back, and the next request
// tries once more.
TEST_F(KokoroSpeechWorkerTest, AFailedPreparationAfterAStopFailsOnlyItsRequest)
{
    std::atomic<int> preparations { 0 };
    KokoroSpeechWorker worker(
        engine_, [&](const std::string&, const Platform::CancellationToken&) -> KokoroSpeechWorker::Synthesizer {
            // Preparation 1's first synthesis reports a stop, preparation 2 fails with
            // refusedCode, and preparation 3 works.
            const int preparation = ++preparations;
            if (preparation == 2) {
                throw Platform::PlatformError("MLModel", ModelLoadFailure::refusedCode,
                    ModelLoadFailure::text("/r/kokoro_21_15s.mlmodelc/model.pt", "its process ran out of memory"));
            }
            return numberedSynthesizer(preparation, preparation == 1 ? modelStopped() : nullptr);
        });
    runTask(worker.prepare(QStringLiteral("af_heart")));
    EXPECT_THROW(
        runTask(worker.synthesize(QStringLiteral("Hi."), QStringLiteral("af_heart"))), Platform::PlatformError);

    // The reload fails with its own error and only this request fails. The worker stays unready,
    // and availability still reads available, so the next prepare tries again (count 3).
    EXPECT_THROW(runTask(worker.prepare(QStringLiteral("af_heart"))), Platform::PlatformError);
    EXPECT_FALSE(worker.isReady());
    EXPECT_EQ(preparations.load(), 2);
    EXPECT_EQ(worker.availability(), KokoroAvailability::available) << "the model is still on disk";

    runTask(worker.prepare(QStringLiteral("af_heart")));
    EXPECT_EQ(preparations.load(), 3);
    EXPECT_EQ(runTask(worker.synthesize(QStringLiteral("Hi."), QStringLiteral("af_heart"))),
        QByteArray("RIFF 3 af_heart Hi."));
}

TEST_F(KokoroSpeechWorkerTest, QuittingCancelsASynthesisUnderWay)
{
    std::binary_semaphore started { 0 };
    KokoroSpeechWorker worker(engine_, [&](const std::string&, const Platform::CancellationToken&) {
        KokoroSpeechWorker::Synthesizer synthesizer = recordingSynthesizer(log_);
        // The synthesis signals that it has started, then spins until its token is cancelled, so
        // cancelWork lands while the work is under way.
        synthesizer.synthesize
            = [&started](const std::string&, const std::string&, const Platform::CancellationToken& cancellation) {
                  started.release();
                  while (!cancellation.isCancelled()) {
                      std::this_thread::yield();
                  }
                  cancellation.throwIfCancelled();
                  return std::vector<std::uint8_t> {};
              };
        return synthesizer;
    });
    runTask(worker.prepare(QStringLiteral("af_heart")));
    // Waits until the synthesis runs before calling cancelWork; a jthread joins at the end of
    // scope, so the thread has finished before the test returns.
    std::jthread quitting([&] {
        started.acquire();
        worker.cancelWork();
    });

    // The cancelled synthesis surfaces to the caller as CancellationError.
    EXPECT_THROW(
        runTask(worker.synthesize(QStringLiteral("Hello."), QStringLiteral("af_heart"))), Platform::CancellationError);
}

} // namespace
} // namespace KokoroSpeechWorkerTests
} // namespace Corvale
