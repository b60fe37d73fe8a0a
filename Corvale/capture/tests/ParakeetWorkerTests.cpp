#include "Corvale/capture/ParakeetWorker.h"

#include "Corvale/capture/RecognizerStoppedError.h"
#include "Corvale/testing/HeldBounds.h"
#include "Corvale/testing/CoroutineHarness.h"
#include "Murmuro/shared/ASRError.h"
#include "Platform/PlatformError.h"
#include "Platform/ml/ModelLoadFailure.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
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

// What a recognition ended with, as the test sees it.
std::string outcome(ParakeetWorker& worker, const std::vector<float>& chunk)
{
    try {
        const std::optional<std::string> text = worker.transcribe(chunk);
        return text ? *text : "no recogniser";
    } catch (const RecognizerStoppedError& error) {
        switch (error.kind()) {
        case RecognizerStoppedError::Kind::modelStopped:
            return "given up: stopped (" + error.cause() + ")";
        case RecognizerStoppedError::Kind::noAnswer:
            return "given up: no answer";
        case RecognizerStoppedError::Kind::keepsFailing:
            return "given up: keeps failing (" + error.cause() + ")";
        }
    } catch (const Platform::CancellationError&) {
        return "cancelled";
    } catch (const std::exception& error) {
        return std::string("failed: ") + error.what();
    }
    return "?";
}

// A recogniser is given up on only when it cannot go on: its model's
// process ended (every prediction after fails), it did not answer within
// its bound, or it failed the same way chunk after chunk. Any other failure
// leaves one that still works, and loading the models again for it would
// cost the user seconds for nothing.
TEST_F(ParakeetWorkerTest, TheRecognizerIsGivenUpOnlyWhenItCannotGoOn)
{
    using Platform::ml::ModelLoadFailure;
    using Reply = std::function<std::string(const Platform::CancellationToken&)>;
    testing::HeldBounds bounds;
    const auto fail
        = [](auto error) { return Reply([error](const Platform::CancellationToken&) -> std::string { throw error; }); };
    const Reply answer = [](const Platform::CancellationToken&) { return std::string("words"); };
    const Reply hang
        = [&bounds](const Platform::CancellationToken& cancellation) { return bounds.neverAnswer(cancellation); };
    const Reply stopped = fail(Platform::PlatformError("MLModel", ModelLoadFailure::stoppedCode,
        ModelLoadFailure::stoppedText("/m/Encoder.mlmodelc/model.pt", "its process crashed (SIGSEGV)")));
    const Reply refusedInput = fail(Platform::PlatformError("MLModel", -1, "Missing input feature audio_signal"));
    const Reply otherDomain = fail(Platform::PlatformError("Other", ModelLoadFailure::stoppedCode, "stopped"));
    const Reply refusedChunk = fail(Murmuro::ASRError::processingFailed("decoder"));
    const Reply cancelled = fail(Platform::CancellationError());
    const std::string stoppedText = "given up: stopped (Model /m/Encoder.mlmodelc/model.pt stopped: its process "
                                    "crashed (SIGSEGV))";
    const std::string refusedInputText = "failed: Missing input feature audio_signal";
    const std::string refusedChunkText
        = "failed: " + std::string(Murmuro::ASRError::processingFailed("decoder").what());
    struct Row {
        const char* name;
        std::vector<Reply> replies;
        std::vector<std::string> outcomes;
        bool givenUp;
    };
    const Row rows[] = {
        { "a model stopped", { stopped }, { stoppedText }, true },
        { "it did not answer within its bound", { hang }, { "given up: no answer" }, true },
        { "a model refused its input", { refusedInput }, { refusedInputText }, false },
        { "the stopped code from another domain", { otherDomain }, { "failed: stopped" }, false },
        { "the recogniser refused the chunk", { refusedChunk }, { refusedChunkText }, false },
        { "the recognition was cancelled", { cancelled }, { "cancelled" }, false },
        { "the same failure three times in a row", { refusedInput, refusedInput, refusedInput },
            { refusedInputText, refusedInputText, "given up: keeps failing (Missing input feature audio_signal)" },
            true },
        { "a success between the failures", { refusedInput, refusedInput, answer, refusedInput, refusedInput },
            { refusedInputText, refusedInputText, "words", refusedInputText, refusedInputText }, false },
        { "different failures in a row",
            { refusedInput, refusedInput, refusedChunk, refusedChunk, refusedInput, refusedInput },
            { refusedInputText, refusedInputText, refusedChunkText, refusedChunkText, refusedInputText,
                refusedInputText },
            false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::atomic<int> preparations { 0 };
        // The first recogniser replies as the row says; later ones answer
        // with their number.
        ParakeetWorker worker(
            engine,
            [&]() -> ParakeetWorker::Transcriber {
                const int preparation = ++preparations;
                return [&row, preparation, calls = std::make_shared<std::size_t>(0)](
                           const std::vector<float>& samples, const Platform::CancellationToken& cancellation) {
                    if (preparation == 1 && *calls < row.replies.size()) {
                        return row.replies[(*calls)++](cancellation);
                    }
                    return std::to_string(preparation) + ":" + std::to_string(samples.size());
                };
            },
            bounds);
        runTask(worker.prepare());

        const std::vector<float> chunk(3);
        std::vector<std::string> outcomes;
        for (std::size_t i = 0; i < row.replies.size(); ++i) {
            outcomes.push_back(outcome(worker, chunk));
        }
        EXPECT_EQ(outcomes, row.outcomes);
        EXPECT_EQ(outcome(worker, chunk), row.givenUp ? "no recogniser" : "1:3");
        runTask(worker.prepare());
        EXPECT_EQ(preparations.load(), row.givenUp ? 2 : 1);
        EXPECT_EQ(outcome(worker, chunk), row.givenUp ? "2:3" : "1:3");
    }
}

TEST(ParakeetWorkerBound, GrowsWithTheChunkAndStaysUnderTwoMinutes)
{
    using namespace std::chrono_literals;
    EXPECT_EQ(ParakeetWorker::recognitionBound(16'000), 32s);
    EXPECT_EQ(ParakeetWorker::recognitionBound(400'000), 80s);
    EXPECT_EQ(ParakeetWorker::recognitionBound(16'000 * 60), 90s);
}

TEST_F(ParakeetWorkerTest, AnExecutorThatTakesNoMoreWorkCancelsThePreparation)
{
    ParakeetWorker worker(engine, [] { return echoCount(); });
    engine.shutdown(std::chrono::milliseconds(0), Platform::qt::Executor::QueuedWork::drop);
    EXPECT_THROW(runTask(worker.prepare()), Platform::CancellationError);
}

} // namespace
} // namespace Corvale
