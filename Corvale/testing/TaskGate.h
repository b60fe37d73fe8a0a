#pragma once

#include <coroutine>
#include <cstddef>
#include <vector>

namespace Corvale::testing {

// Holds every coroutine that awaits wait() until the test calls release(),
// so a fake's call stays suspended exactly as long as the test wants; the
// held coroutines resume inside release(), on the test's thread. Test thread
// only.
class TaskGate {
public:
    struct Awaiter {
        TaskGate& gate;
        bool await_ready() const noexcept { return gate.open_; }
        void await_suspend(std::coroutine_handle<> waiting) { gate.waiting_.push_back(waiting); }
        void await_resume() const noexcept { }
    };

    TaskGate() = default;

    TaskGate(const TaskGate&) = delete;
    TaskGate& operator=(const TaskGate&) = delete;

    Awaiter wait() { return Awaiter { *this }; }

    std::size_t waiting() const noexcept { return waiting_.size(); }

    // Resumes the held coroutines; later waits pass.
    void release()
    {
        open_ = true;
        const auto held = std::move(waiting_);
        waiting_.clear();
        for (const auto handle : held) {
            handle.resume();
        }
    }

private:
    bool open_ = false;
    std::vector<std::coroutine_handle<>> waiting_;
};

} // namespace Corvale::testing
