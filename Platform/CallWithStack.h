#pragma once

#include <cstddef>
#include <functional>

namespace Platform {

// Runs work on a thread of its own whose stack holds `stackBytes`, whatever
// stack the calling thread has, and waits for it. What the work throws is
// thrown here. For work whose recursion depth the input decides: a thread
// pool's worker may have as little as 2 MB (glibc's default when the stack
// limit is unlimited).
class CallWithStack {
public:
    // Throws std::system_error when no thread can be started.
    static void run(std::size_t stackBytes, const std::function<void()>& work);
};

} // namespace Platform
