#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Ends this test program as soon as GoogleTest has reported, with the verdict
// as its status, and runs no exit-time destructor after that.
//
// Qt 6.4's PulseAudio engines are statics of Qt Multimedia, destroyed after
// main() returns. Each disconnects and frees its server connection without
// holding its threaded main loop's lock while that loop's thread still runs,
// so the thread may scan the io events being freed and abort in libpulse
// (mainloop.c:518, "io_events_please_scan == 0", or pdispatch.c:384 "pd")
// after every test passed. Nothing outside Qt can take that lock. By the time
// this runs the tests and the application object are gone and every thread
// of ours joined; what Qt still holds (memory, its connections) the kernel
// reclaims.
class TestProgramExit : public ::testing::EmptyTestEventListener {
public:
    void OnTestIterationEnd(const ::testing::UnitTest& unitTest, int) override
    {
        failed_ = failed_ || unitTest.Failed();
    }

    // Called after the results are printed and written (GoogleTest writes
    // its XML at the end of the iteration).
    void OnTestProgramEnd(const ::testing::UnitTest&) override
    {
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
        // The leak check an exit would have run: it ends the program with
        // its own status when it finds a leak.
        __lsan_do_leak_check();
#endif
        std::_Exit(failed_ ? EXIT_FAILURE : EXIT_SUCCESS);
    }

private:
    // Over every iteration of --gtest_repeat, as GoogleTest's own status.
    bool failed_ = false;
};

[[maybe_unused]] auto* const testProgramExit = [] {
    auto* listener = new TestProgramExit;
    ::testing::UnitTest::GetInstance()->listeners().Append(listener);
    return listener;
}();

} // namespace
