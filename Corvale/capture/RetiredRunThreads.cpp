/*
 * Keeps the threads of finished runs: retire adds one and reaps any that have exited, and joinAll
 * waits for all the rest.
 */
#include "Corvale/capture/RetiredRunThreads.h"

namespace Corvale {

void RetiredRunThreads::retire(RunThread thread)
{
    threads_.push_back(std::move(thread));
    joinExited();
}

void RetiredRunThreads::joinExited()
{
    // Only threads whose body has already returned are joined and removed, so these joins do not
    // wait.
    std::erase_if(threads_, [](RunThread& thread) {
        if (!thread.hasExited()) {
            return false;
        }
        thread.join();
        return true;
    });
}

void RetiredRunThreads::joinAll()
{
    for (RunThread& thread : threads_) {
        thread.join();
    }
    threads_.clear();
}

} // namespace Corvale
