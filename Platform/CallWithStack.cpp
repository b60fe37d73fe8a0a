/*
 * Runs a function on a stack at least as large as asked. stackLeft measures the calling thread's
 * remaining stack from bounds it caches per thread. runWithAtLeast calls the function in place
 * when that is enough; otherwise run starts a thread on a freshly mapped stack with a guard page,
 * waits for it and rethrows whatever the function threw.
 */
#include "Platform/CallWithStack.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <system_error>

namespace Platform {

namespace {

struct Call {
    const std::function<void()>* work;
    std::exception_ptr failure;
};

void* runCall(void* argument)
{
    auto* call = static_cast<Call*>(argument);
    try {
        (*call->work)();
    } catch (...) {
        // An exception cannot leave the thread's start routine, so it is kept here and rethrown by
        // run after the join.
        call->failure = std::current_exception();
    }
    return nullptr;
}

struct StackBounds {
    std::uintptr_t bottom = 0;
    std::size_t size = 0;
};

// The calling thread's stack, read once per thread.
const StackBounds& stackBounds()
{
    // thread_local, so each thread reads its own bounds once. If reading fails, size stays 0,
    // which stackLeft treats as unknown.
    thread_local const StackBounds bounds = [] {
        StackBounds read;
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) != 0) {
            return read;
        }
        void* lowest = nullptr;
        if (pthread_attr_getstack(&attributes, &lowest, &read.size) != 0) {
            read.size = 0;
        }
        pthread_attr_destroy(&attributes);
        read.bottom = reinterpret_cast<std::uintptr_t>(lowest);
        return read;
    }();
    return bounds;
}

} // namespace

std::size_t CallWithStack::stackLeft()
{
    const StackBounds& bounds = stackBounds();
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    // The stack grows down toward bottom, so the distance from this frame to bottom is what is
    // left. Unknown bounds or a frame outside them give 0, which sends runWithAtLeast to a new
    // thread.
    if (bounds.size == 0 || here < bounds.bottom || here - bounds.bottom > bounds.size) {
        return 0;
    }
    return here - bounds.bottom;
}

void CallWithStack::runWithAtLeast(std::size_t stackBytes, const std::function<void()>& work)
{
    if (stackLeft() >= stackBytes) {
        work();
        return;
    }
    run(stackBytes, work);
}

void CallWithStack::run(std::size_t stackBytes, const std::function<void()>& work)
{
    // A stack of our own: glibc would hand a thread a stack it kept from
    // one that ended, up to four times the size asked for.
    static const auto pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Rounded up to whole pages: with 4096-byte pages, 10000 bytes become 12288, and one more page
    // is mapped below as the guard.
    const std::size_t size = (stackBytes + pageSize - 1) / pageSize * pageSize;
    void* mapping
        = mmap(nullptr, size + pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) {
        throw std::system_error(errno, std::generic_category(), "cannot map a thread's stack");
    }
    // The page below the stack faults where the stack would overflow.
    mprotect(mapping, pageSize, PROT_NONE);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // The usable stack starts just above the guard page.
    int error = pthread_attr_setstack(&attributes, static_cast<char*>(mapping) + pageSize, size);
    Call call { &work, nullptr };
    pthread_t thread {};
    if (error == 0) {
        error = pthread_create(&thread, &attributes, &runCall, &call);
    }
    pthread_attr_destroy(&attributes);
    if (error == 0) {
        // Joined before munmap, since the mapping is the thread's own stack.
        pthread_join(thread, nullptr);
    }
    // Unmapped whether or not the thread started, before any error is thrown.
    munmap(mapping, size + pageSize);
    if (error != 0) {
        throw std::system_error(error, std::generic_category(), "cannot start a thread");
    }
    if (call.failure) {
        std::rethrow_exception(call.failure);
    }
}

} // namespace Platform
