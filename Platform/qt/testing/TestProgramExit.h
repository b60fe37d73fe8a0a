#pragma once

#include <gtest/gtest.h>

namespace Platform::qt {

// Ends a GoogleTest program as soon as it has reported, with the verdict as
// its status, and runs no exit-time destructor after that. For programs that
// take their main() from GoogleTest; one with a main() of its own ends
// through end() once its own objects are gone.
//
// Qt 6.4's PulseAudio engines are statics of Qt Multimedia, destroyed after
// main() returns. Each disconnects and frees its server connection without
// holding its threaded main loop's lock while that loop's thread still runs,
// so the thread may scan the io events being freed and abort in libpulse
// ("m->io_events_please_scan == 0" at mainloop.c:518, or "pd" at
// pdispatch.c:384) after every test passed. Nothing outside Qt can take that
// lock, so a program whose Qt reached a sound server must not get there. By
// the time this ends it, the tests and the application object are gone and
// every thread of ours is joined; what Qt still holds (memory, its
// connections) the kernel reclaims.
class TestProgramExit : public ::testing::EmptyTestEventListener {
public:
    // Makes this program end that way; calls after the first do nothing.
    // Call it outside GoogleTest's event callbacks (at static
    // initialisation, or in a test).
    static void install();

    // Flushes the standard streams, runs the leak check under
    // AddressSanitizer, and ends the process with `status`, running no
    // exit-time destructor.
    [[noreturn]] static void end(int status);

    void OnTestIterationEnd(const ::testing::UnitTest& unitTest, int iteration) override;
    // Called once the results are printed and written (GoogleTest writes its
    // XML at the end of the iteration).
    void OnTestProgramEnd(const ::testing::UnitTest& unitTest) override;

private:
    TestProgramExit() = default;

    // Over every iteration of --gtest_repeat, as GoogleTest's own status.
    bool failed_ = false;
};

} // namespace Platform::qt
