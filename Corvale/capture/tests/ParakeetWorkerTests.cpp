#include "Corvale/capture/ParakeetWorker.h"

#include "Corvale/testing/CoroutineHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <semaphore>
#include <stdexcept>

namespace Corvale {
namespace {

ParakeetWorker::Transcriber echoCount()
{
    return [](const std::vector<float>& samples, const Platform::CancellationToken&) {
        return std::to_string(samples.size());
    };
}

class ParakeetWorkerTest : public ::testing::Test {
protected:
    // One thread, as the application's: a caller blocking a thread on
    // another's preparation would leave none to prepare on.
    Platform::qt::Executor engine { QStringLiteral("test-engine"), 1 };
};

TEST_F(ParakeetWorkerTest, CallersDuringAPreparationAwaitThatOneAndShareItsRecognizer)
{
    std::atomic<int> preparations { 0 };
    std::binary_semaphore proceed { 0 };
    ParakeetWorker worker(engine, [&] {
        ++preparations;
        proceed.acquire();
        return echoCount();
    });

    QCoro::Task<> first = worker.prepare();
    QCoro::Task<> second = worker.prepare();
    proceed.release();
    runTask(std::move(first));
    runTask(std::move(second));
    runTask(worker.prepare());

    EXPECT_EQ(preparations.load(), 1);
    EXPECT_EQ(worker.transcribe(std::vector<float>(3)), "3");
}

TEST_F(ParakeetWorkerTest, AFailedPreparationFailsEveryoneWaitingAndIsForgottenSoTheNextOneStartsOver)
{
    std::atomic<int> preparations { 0 };
    std::binary_semaphore proceed { 0 };
    ParakeetWorker worker(engine, [&]() -> ParakeetWorker::Transcriber {
        if (++preparations == 1) {
            // Fails only once both callers wait on it: ended sooner, it would
            // be forgotten before the second came.
            proceed.acquire();
            throw std::runtime_error("models missing");
        }
        return echoCount();
    });

    QCoro::Task<> first = worker.prepare();
    QCoro::Task<> second = worker.prepare();
    proceed.release();
    EXPECT_THROW(runTask(std::move(first)), std::runtime_error);
    EXPECT_THROW(runTask(std::move(second)), std::runtime_error);
    EXPECT_EQ(worker.transcribe(std::vector<float>(2)), std::nullopt) << "no recogniser yet";
    runTask(worker.prepare());
    runTask(worker.prepare());

    EXPECT_EQ(preparations.load(), 2);
    EXPECT_EQ(worker.transcribe(std::vector<float>(2)), "2");
}

TEST_F(ParakeetWorkerTest, AnExecutorThatTakesNoMoreWorkCancelsThePreparation)
{
    ParakeetWorker worker(engine, [] { return echoCount(); });
    engine.shutdown(std::chrono::milliseconds(0), Platform::qt::Executor::QueuedWork::drop);
    EXPECT_THROW(runTask(worker.prepare()), Platform::CancellationError);
}

} // namespace
} // namespace Corvale
