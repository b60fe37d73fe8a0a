#pragma once

#include "Corvale/capture/RunThread.h"

#include <vector>

namespace Corvale {

// Threads of ended runs that may still be working. Each is joined once it
// has exited, at the next retire, or at the latest when the service goes.
class RetiredRunThreads {
public:
    RetiredRunThreads() = default;
    RetiredRunThreads(const RetiredRunThreads&) = delete;
    RetiredRunThreads& operator=(const RetiredRunThreads&) = delete;

    // Joins every thread, waiting for those still working.
    ~RetiredRunThreads() { joinAll(); }

    void retire(RunThread thread);
    // Joins the threads that have exited; never waits.
    void joinExited();
    void joinAll();

private:
    std::vector<RunThread> threads_;
};

} // namespace Corvale
