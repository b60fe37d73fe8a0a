#include "Corvale/capture/ParakeetWorker.h"

#include "Corvale/testing/CoroutineHarness.h"
#include "Murmuro/shared/ASRError.h"
#include "Platform/PlatformError.h"
#include "Platform/ml/ModelLoadFailure.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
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

// A model whose process ended fails every prediction after, so only
// preparing again (a new process per model) brings the recogniser back; any
// other failure leaves a recogniser that still works, and loading the models
// again for it would cost the user seconds for nothing.
TEST_F(ParakeetWorkerTest, TheRecognizerIsForgottenOnlyWhenOneOfItsModelsStopped)
{
    using Platform::ml::ModelLoadFailure;
    struct Case {
        const char* name;
        std::exception_ptr error;
        bool forgotten;
    };
    const Case cases[] = {
        { "a model stopped",
            std::make_exception_ptr(Platform::PlatformError("MLModel", ModelLoadFailure::stoppedCode,
                ModelLoadFailure::stoppedText("/m/Encoder.mlmodelc/model.pt", "its process crashed (SIGSEGV)"))),
            true },
        { "a model refused its input",
            std::make_exception_ptr(Platform::PlatformError("MLModel", -1, "Missing input feature audio_signal")),
            false },
        { "the same code from another domain",
            std::make_exception_ptr(Platform::PlatformError("Other", ModelLoadFailure::stoppedCode, "stopped")),
            false },
        { "the recogniser refused the chunk", std::make_exception_ptr(Murmuro::ASRError::processingFailed("decoder")),
            false },
        { "the recognition was cancelled", std::make_exception_ptr(Platform::CancellationError()), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> preparations { 0 };
        // The first recognition of the first recogniser fails.
        ParakeetWorker worker(engine, [&]() -> ParakeetWorker::Transcriber {
            const int preparation = ++preparations;
            return [&c, preparation, calls = std::make_shared<int>(0)](
                       const std::vector<float>& samples, const Platform::CancellationToken&) {
                if (preparation == 1 && ++*calls == 1) {
                    std::rethrow_exception(c.error);
                }
                return std::to_string(preparation) + ":" + std::to_string(samples.size());
            };
        });
        runTask(worker.prepare());

        const std::vector<float> chunk(3);
        try {
            worker.transcribe(chunk);
            ADD_FAILURE() << "the failure did not come through";
        } catch (...) {
            EXPECT_EQ(std::current_exception(), c.error) << "the recogniser's own error is passed on";
        }
        EXPECT_EQ(worker.transcribe(chunk), c.forgotten ? std::nullopt : std::optional<std::string>("1:3"));
        runTask(worker.prepare());
        EXPECT_EQ(preparations.load(), c.forgotten ? 2 : 1);
        EXPECT_EQ(worker.transcribe(chunk), c.forgotten ? "2:3" : "1:3");
    }
}

TEST_F(ParakeetWorkerTest, AnExecutorThatTakesNoMoreWorkCancelsThePreparation)
{
    ParakeetWorker worker(engine, [] { return echoCount(); });
    engine.shutdown(std::chrono::milliseconds(0), Platform::qt::Executor::QueuedWork::drop);
    EXPECT_THROW(runTask(worker.prepare()), Platform::CancellationError);
}

} // namespace
} // namespace Corvale
