#include "Platform/qt/testing/PipeSourceFeed.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace Platform::qt {

PipeSourceFeed::PipeSourceFeed(const std::filesystem::path& pipe, std::vector<std::int16_t> samples, int sampleRate)
    // The source holds the pipe open for reading, so this never waits.
    : pipe_(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC))
{
    if (pipe_ >= 0 && !samples.empty()) {
        thread_ = std::jthread([this, samples = std::move(samples), sampleRate](std::stop_token stop) mutable {
            feed(std::move(stop), std::move(samples), sampleRate);
        });
    }
}

PipeSourceFeed::~PipeSourceFeed()
{
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
    if (pipe_ >= 0) {
        ::close(pipe_);
    }
}

void PipeSourceFeed::feed(std::stop_token stop, std::vector<std::int16_t> samples, int sampleRate)
{
    // A source that went away leaves the pipe without a reader: the write
    // fails instead of raising SIGPIPE, which stays blocked on this thread.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    const std::size_t piece = static_cast<std::size_t>(sampleRate) / 10;
    auto due = std::chrono::steady_clock::now();
    for (std::size_t next = 0; !stop.stop_requested();) {
        std::vector<std::int16_t> chunk;
        while (chunk.size() < piece) {
            chunk.push_back(samples[next]);
            next = (next + 1) % samples.size();
        }
        const auto bytes = static_cast<ssize_t>(chunk.size() * sizeof(std::int16_t));
        const ssize_t written = ::write(pipe_, chunk.data(), static_cast<std::size_t>(bytes));
        if (written < 0 && errno != EAGAIN) {
            return;
        }
        due += std::chrono::milliseconds(100);
        std::this_thread::sleep_until(due);
    }
}

} // namespace Platform::qt
