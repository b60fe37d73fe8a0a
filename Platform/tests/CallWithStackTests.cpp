/*
 * These tests check CallWithStack::runWithAtLeast. Work runs on the calling thread when its stack
 * is already large enough; otherwise it runs on a new thread with a larger stack, and an exception
 * from the work reaches the caller either way. onThreadOf uses CallWithStack::run to give each
 * case a caller thread with a chosen stack. thisThreadsStack then reads the size the work actually
 * got.
 */
#include "Platform/CallWithStack.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <thread>

using Platform::CallWithStack;

namespace {

constexpr std::size_t kMiB = std::size_t { 1 } << 20;

// The stack of the thread it runs on, as the thread was given it.
std::size_t thisThreadsStack()
{
    pthread_attr_t attributes;
    // pthread_getattr_np is a GNU extension that reports the attributes of the running thread,
    // including its stack. The return codes are not checked here.
    pthread_getattr_np(pthread_self(), &attributes);
    void* lowest = nullptr;
    std::size_t size = 0;
    pthread_attr_getstack(&attributes, &lowest, &size);
    pthread_attr_destroy(&attributes);
    return size;
}

// Runs `work` on a thread whose stack holds `stackBytes`.
void onThreadOf(std::size_t stackBytes, const std::function<void()>& work)
{
    CallWithStack::run(stackBytes, work);
}

} // namespace

TEST(CallWithStack, WorkRunsWhereItHasTheStackItAsksFor)
{
    struct Case {
        const char* name;
        std::size_t callerStack;
        bool inline_;
    };
    // 7 MiB lies between the two caller stacks: the 2 MiB caller needs a new thread, while the 16
    // MiB caller runs the work itself.
    const Case cases[] = {
        { "a 2 MB worker starts a thread", 2 * kMiB, false },
        { "a 16 MB thread runs it itself", 16 * kMiB, true },
    };
    for (const Case& c : cases) {
        onThreadOf(c.callerStack, [&] {
            const std::thread::id caller = std::this_thread::get_id();
            std::thread::id ranOn;
            std::size_t stack = 0;
            CallWithStack::runWithAtLeast(7 * kMiB, [&] {
                ranOn = std::this_thread::get_id();
                stack = thisThreadsStack();
            });
            // Equal thread ids mean the work ran inline on the caller's thread.
            EXPECT_EQ(ranOn == caller, c.inline_) << c.name;
            EXPECT_GE(stack, 7 * kMiB) << c.name;
        });
    }
}

TEST(CallWithStack, WhatTheWorkThrowsReachesTheCaller)
{
    // Both callers are tried, so an exception is shown to propagate from the new-thread path and
    // from the inline path.
    for (const std::size_t callerStack : { 2 * kMiB, 16 * kMiB }) {
        onThreadOf(callerStack, [] {
            EXPECT_THROW(
                CallWithStack::runWithAtLeast(7 * kMiB, [] { throw std::range_error("deep"); }), std::range_error);
        });
    }
}
