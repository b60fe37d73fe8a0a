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
    EXPECT_EQ(worker.transcribe(std::vector<float>(20'000)), "20000");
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
    EXPECT_EQ(worker.transcribe(std::vector<float>(20'000)), std::nullopt) << "no recogniser yet";
    runTask(worker.prepare());
    runTask(worker.prepare());

    EXPECT_EQ(preparations.load(), 2);
    EXPECT_EQ(worker.transcribe(std::vector<float>(20'000)), "20000");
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
            return "given up: " + error.cause();
        case RecognizerStoppedError::Kind::keepsFailing:
            return std::string("given up: ") + error.what();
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
// its bound, or it failed chunk after chunk, whatever its errors said (a
// model's error often names the index or length that failed). One failure
// among successes leaves one that still works, and loading the models again
// for it would cost the user seconds for nothing.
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
    // A Decoder that raises in its code, its traceback as the model's
    // process keeps it: naming an index that grows with every call.
    const auto raisedAt = [&](int index) {
        return fail(Platform::PlatformError("MLModel", ModelLoadFailure::refusedCode,
            ModelLoadFailure::failedText("/m/parakeet/Decoder.mlmodelc/model.pt",
                "The following operation failed in the TorchScript interpreter. ... RuntimeError: index "
                    + std::to_string(index) + " is out of bounds for dimension 0 with size 40")));
    };
    const Reply cancelled = fail(Platform::CancellationError());
    const std::string stoppedText = "given up: stopped (Model /m/Encoder.mlmodelc/model.pt stopped: its process "
                                    "crashed (SIGSEGV))";
    const std::string refusedInputText = "failed: Missing input feature audio_signal";
    const std::string refusedChunkText
        = "failed: " + std::string(Murmuro::ASRError::processingFailed("decoder").what());
    const auto raisedAtText = [](int index) {
        return "failed: Model /m/parakeet/Decoder.mlmodelc/model.pt failed: The following operation failed in the "
               "TorchScript interpreter. ... RuntimeError: index "
            + std::to_string(index) + " is out of bounds for dimension 0 with size 40";
    };
    struct Row {
        const char* name;
        std::vector<Reply> replies;
        std::vector<std::string> outcomes;
        bool givenUp;
    };
    const Row rows[] = {
        { "a model stopped", { stopped }, { stoppedText }, true },
        { "it did not answer within its bound", { hang }, { "given up: a recognition did not answer within 40 s" },
            true },
        { "a model refused its input", { refusedInput }, { refusedInputText }, false },
        { "the stopped code from another domain", { otherDomain }, { "failed: stopped" }, false },
        { "the recogniser refused the chunk", { refusedChunk }, { refusedChunkText }, false },
        { "the recognition was cancelled", { cancelled }, { "cancelled" }, false },
        { "the same failure three times in a row", { refusedInput, refusedInput, refusedInput },
            { refusedInputText, refusedInputText,
                "given up: App 内置语音模型连续 3 段转写都失败了（Missing input feature audio_signal），这 3 段共 15 "
                "秒录音没有转写。" },
            true },
        { "errors that differ on every chunk", { raisedAt(41), refusedChunk, raisedAt(43) },
            { raisedAtText(41), refusedChunkText,
                "given up: App 内置语音模型连续 3 段转写都失败了（Decoder.mlmodelc：The following operation failed in "
                "the TorchScript interpreter. ... RuntimeError: index 43 is out of bounds for dimension 0 with size "
                "40），这 3 段共 15 秒录音没有转写。" },
            true },
        { "a success between the failures", { raisedAt(1), raisedAt(2), answer, raisedAt(3), raisedAt(4) },
            { raisedAtText(1), raisedAtText(2), "words", raisedAtText(3), raisedAtText(4) }, false },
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
            bounds, bounds.clock);
        runTask(worker.prepare());

        // Five seconds: each failure loses that much.
        const std::vector<float> chunk(80'000);
        std::vector<std::string> outcomes;
        for (std::size_t i = 0; i < row.replies.size(); ++i) {
            outcomes.push_back(outcome(worker, chunk));
        }
        EXPECT_EQ(outcomes, row.outcomes);
        EXPECT_EQ(outcome(worker, chunk), row.givenUp ? "no recogniser" : "1:80000");
        runTask(worker.prepare());
        EXPECT_EQ(preparations.load(), row.givenUp ? 2 : 1);
        EXPECT_EQ(outcome(worker, chunk), row.givenUp ? "2:80000" : "1:80000");
    }
}

// A pause or a finish limits how long recognitions are waited for: each is
// waited for as long as its own bound or what is left of the limit, whichever
// is less, keeping the time a cancelled one takes to return, and none begins
// once nothing is left, which leaves the recogniser ready. The time its
// models take to load is added to the limit.
TEST_F(ParakeetWorkerTest, ALimitCutsTheWaitForEachAnswerToWhatIsLeftOfIt)
{
    using namespace std::chrono_literals;
    testing::HeldBounds bounds;
    ParakeetWorker worker(
        engine,
        [&bounds]() -> ParakeetWorker::Transcriber {
            return [&bounds](const std::vector<float>&, const Platform::CancellationToken& cancellation) {
                return bounds.neverAnswer(cancellation);
            };
        },
        bounds, bounds.clock);
    // Its own bound: 40 s.
    const std::vector<float> chunk(80'000);
    const auto waitedFor = [&] {
        runTask(worker.prepare());
        const auto began = bounds.clock.now();
        const std::string result = outcome(worker, chunk);
        return result + " after " + std::to_string((bounds.clock.now() - began) / 1s) + " s";
    };

    worker.limitRecognitions(60s);
    EXPECT_EQ(waitedFor(), "given up: a recognition did not answer within 40 s after 40 s");
    // 20 s are left, 10 of them for the cancelled recognition to return.
    EXPECT_EQ(waitedFor(),
        "given up: a recognition did not answer within the 10 s left of a pause's or finish's wait after 10 s");
    EXPECT_EQ(waitedFor(), "no recogniser after 0 s");
    EXPECT_TRUE(worker.isReady()) << "no time to wait is no fault of the recogniser's";
    worker.postponeRecognitionLimit(5s);
    EXPECT_EQ(waitedFor(),
        "given up: a recognition did not answer within the 5 s left of a pause's or finish's wait after 5 s");
    worker.limitRecognitions(std::nullopt);
    EXPECT_EQ(waitedFor(), "given up: a recognition did not answer within 40 s after 40 s");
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
