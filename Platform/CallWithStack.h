#pragma once

#include <cstddef>
#include <functional>

namespace Platform {

// Runs work on a stack of a given size, whatever stack the calling thread
// has, and waits for it; what the work throws is thrown here. For work whose
// recursion depth the input decides: a thread pool's worker may have as
// little as 2 MB (glibc's default when the stack limit is unlimited).
class CallWithStack {
public:
    // On a thread of its own whose stack holds `stackBytes` (in whole
    // pages), no more and no less, its thread-local storage included. Throws
    // std::system_error when no thread can be started.
    static void run(std::size_t stackBytes, const std::function<void()>& work);

    // On the calling thread when it has `stackBytes` of stack left below
    // where it is, else as run() does: a thread of the usual 8 MB starts
    // none.
    static void runWithAtLeast(std::size_t stackBytes, const std::function<void()>& work);

    // The calling thread's stack below its current frame; 0 when unknown.
    // Its bounds are read once per thread (the main thread's from
    // /proc/self/maps, which a process that may open no file reads first).
    static std::size_t stackLeft();
};

} // namespace Platform
