#include "Platform/CallWithStack.h"

#include <pthread.h>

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

} // namespace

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
