#include "Platform/CallWithStack.h"

#include <pthread.h>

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
        call->failure = std::current_exception();
    }
    return nullptr;
}

// The calling thread's stack below its current frame; 0 when unknown.
std::size_t stackLeft()
{
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) {
        return 0;
    }
    void* lowest = nullptr;
    std::size_t size = 0;
    const int error = pthread_attr_getstack(&attributes, &lowest, &size);
    pthread_attr_destroy(&attributes);
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    const auto bottom = reinterpret_cast<std::uintptr_t>(lowest);
    if (error != 0 || here < bottom || here - bottom > size) {
        return 0;
    }
    return here - bottom;
}

} // namespace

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
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int error = pthread_attr_setstacksize(&attributes, stackBytes);
    Call call { &work, nullptr };
    pthread_t thread {};
    if (error == 0) {
        error = pthread_create(&thread, &attributes, &runCall, &call);
    }
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        throw std::system_error(error, std::generic_category(), "cannot start a thread");
    }
    pthread_join(thread, nullptr);
    if (call.failure) {
        std::rethrow_exception(call.failure);
    }
}

} // namespace Platform
