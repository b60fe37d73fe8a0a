#include "Corvale/capture/ParakeetWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <semaphore>
#include <stdexcept>
#include <thread>

namespace Corvale {
namespace {

ParakeetWorker::Transcriber echoCount()
{
    return [](const std::vector<float>& samples, const Platform::CancellationToken&) {
        return std::to_string(samples.size());
    };
}

TEST(ParakeetWorker, ConcurrentPreparationsShareOneRecognizer)
{
    std::atomic<int> preparations { 0 };
    std::binary_semaphore started { 0 };
    std::binary_semaphore proceed { 0 };
    ParakeetWorker worker([&] {
        ++preparations;
        started.release();
        proceed.acquire();
        return echoCount();
    });

    std::thread first([&] { worker.prepare(); });
    started.acquire();
    std::thread second([&] { worker.prepare(); });
    proceed.release();
    first.join();
    second.join();
    worker.prepare();

    EXPECT_EQ(preparations.load(), 1);
    EXPECT_EQ(worker.transcribe(std::vector<float>(3)), "3");
}

TEST(ParakeetWorker, AFailedPreparationIsForgottenSoTheNextOneStartsOver)
{
    int preparations = 0;
    ParakeetWorker worker([&]() -> ParakeetWorker::Transcriber {
        if (++preparations == 1) {
            throw std::runtime_error("models missing");
        }
        return echoCount();
    });

    EXPECT_THROW(worker.prepare(), std::runtime_error);
    EXPECT_EQ(worker.transcribe(std::vector<float>(2)), std::nullopt) << "no recogniser yet";
    worker.prepare();
    worker.prepare();

    EXPECT_EQ(preparations, 2);
    EXPECT_EQ(worker.transcribe(std::vector<float>(2)), "2");
}

} // namespace
} // namespace Corvale
