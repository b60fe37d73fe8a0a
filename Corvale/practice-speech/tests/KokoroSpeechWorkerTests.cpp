#include "Corvale/practice-speech/KokoroSpeechWorker.h"

#include "Corvale/testing/CoroutineHarness.h"
#include "Murmuro/tts-text/TTSError.h"

#include <gtest/gtest.h>

#include <atomic>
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

    std::vector<std::string> copy(std::vector<std::string> EngineLog::*list)
    {
        std::lock_guard guard(lock);
        return this->*list;
    }
};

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

class KokoroSpeechWorkerTest : public ::testing::Test {
protected:
    // One thread, as the application's engine executor.
    Platform::qt::Executor engine_ { QStringLiteral("test-engine"), 1 };
    std::shared_ptr<EngineLog> log_ = std::make_shared<EngineLog>();
};

TEST_F(KokoroSpeechWorkerTest, CallersDuringThePreparationShareItAndOnlyJoinersSwitchVoice)
{
    std::atomic<int> preparations { 0 };
    std::binary_semaphore proceed { 0 };
    KokoroSpeechWorker worker(engine_, [&](const std::string& voice, const Platform::CancellationToken&) {
        ++preparations;
        proceed.acquire();
        std::lock_guard guard(log_->lock);
        log_->preparedVoices.push_back(voice);
        return recordingSynthesizer(log_);
    });

    QCoro::Task<> first = worker.prepare(QStringLiteral("af_heart"));
    QCoro::Task<> second = worker.prepare(QStringLiteral("am_adam"));
    proceed.release();
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_TRUE(worker.isReady());
    EXPECT_EQ(preparations.load(), 1);
    EXPECT_EQ(log_->copy(&EngineLog::preparedVoices), std::vector<std::string> { "af_heart" });
    EXPECT_EQ(log_->copy(&EngineLog::usedVoices), std::vector<std::string> { "am_adam" })
        << "the preparing caller's voice came preloaded";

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
    EXPECT_THROW(runTask(worker.synthesize(QStringLiteral("Hi."), QStringLiteral("af_heart"))), Murmuro::TTSError);

    runTask(worker.prepare(QStringLiteral("af_heart")));
    EXPECT_EQ(preparations.load(), 2);
    EXPECT_TRUE(worker.isReady());
    EXPECT_EQ(
        runTask(worker.synthesize(QStringLiteral("Hi."), QStringLiteral("af_bella"))), QByteArray("RIFF af_bella Hi."));
}

TEST_F(KokoroSpeechWorkerTest, AVoiceThatCannotBeUsedFailsThePreparationOfThatCallOnly)
{
    KokoroSpeechWorker worker(
        engine_, [&](const std::string&, const Platform::CancellationToken&) { return recordingSynthesizer(log_); });
    runTask(worker.prepare(QStringLiteral("af_heart")));
    EXPECT_THROW(runTask(worker.prepare(QStringLiteral("xx_broken"))), std::runtime_error);
    EXPECT_TRUE(worker.isReady());
    EXPECT_NO_THROW(runTask(worker.prepare(QStringLiteral("af_sky"))));
}

TEST_F(KokoroSpeechWorkerTest, AnExecutorThatTakesNoMoreWorkCancelsThePreparation)
{
    KokoroSpeechWorker worker(
        engine_, [&](const std::string&, const Platform::CancellationToken&) { return recordingSynthesizer(log_); });
    engine_.shutdown(std::chrono::milliseconds(0), Platform::qt::Executor::QueuedWork::drop);
    EXPECT_THROW(runTask(worker.prepare(QStringLiteral("af_heart"))), Platform::CancellationError);
}

TEST_F(KokoroSpeechWorkerTest, ATextLongerThanAnySentenceNeverReachesTheEngine)
{
    KokoroSpeechWorker worker(
        engine_, [&](const std::string&, const Platform::CancellationToken&) { return recordingSynthesizer(log_); });
    runTask(worker.prepare(QStringLiteral("af_heart")));
    const QString longest(KokoroSpeechWorker::maximumTextLength, QLatin1Char('a'));

    EXPECT_NO_THROW(runTask(worker.synthesize(longest, QStringLiteral("af_heart"))));
    EXPECT_THROW(runTask(worker.synthesize(longest + QLatin1Char('a'), QStringLiteral("af_heart"))), Murmuro::TTSError);
    EXPECT_EQ(log_->copy(&EngineLog::synthesized).size(), 1u);
}

TEST_F(KokoroSpeechWorkerTest, QuittingCancelsASynthesisUnderWay)
{
    std::binary_semaphore started { 0 };
    KokoroSpeechWorker worker(engine_, [&](const std::string&, const Platform::CancellationToken&) {
        KokoroSpeechWorker::Synthesizer synthesizer = recordingSynthesizer(log_);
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
    std::jthread quitting([&] {
        started.acquire();
        worker.cancelWork();
    });

    EXPECT_THROW(
        runTask(worker.synthesize(QStringLiteral("Hello."), QStringLiteral("af_heart"))), Platform::CancellationError);
}

} // namespace
} // namespace KokoroSpeechWorkerTests
} // namespace Corvale
