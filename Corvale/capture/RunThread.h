#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace Corvale {

// The thread that works through one transcription run. A stopped run's
// thread may still be finishing the audio it had, and the GUI thread must not
// wait for it: the thread notes when its body has returned, so its owner can
// join it later without blocking (RetiredRunThreads).
class RunThread {
public:
    explicit RunThread(std::function<void()> body);

    RunThread(RunThread&&) noexcept = default;
    RunThread& operator=(RunThread&&) noexcept = default;

    bool hasExited() const noexcept { return exited_->load(); }
    void join() { thread_.join(); }

private:
    std::shared_ptr<std::atomic<bool>> exited_;
    std::thread thread_;
};

} // namespace Corvale
