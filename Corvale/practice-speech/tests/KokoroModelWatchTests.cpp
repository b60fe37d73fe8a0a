#include "Corvale/practice-speech/KokoroModelWatch.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace Corvale {
namespace KokoroModelWatchTests {
namespace {

// The look of one watch: it holds its thread until released, so the test
// can end the watch just as the look ends.
struct HeldLook {
    std::atomic<bool> started = false;
    std::atomic<bool> released = false;
};

// The look's end is reported from the executor's thread; a watch that goes
// at that moment on the GUI thread must not be sent it. Only a race shows
// this, so the end of the watch is swept across the end of the look, many
// times; a report sent to a watch already gone crashes when it arrives.
TEST(KokoroModelWatch, AWatchThatGoesAsItsLookEndsIsNotToldOfIt)
{
    Platform::qt::Executor io { QStringLiteral("test-io"), 1 };
    constexpr int rounds = 3000;
    for (int round = 0; round < rounds; ++round) {
        const auto look = std::make_shared<HeldLook>();
        auto watch = std::make_unique<KokoroModelWatch>(io, [look] {
            look->started = true;
            while (!look->released) {
                std::this_thread::yield();
            }
            return std::vector<std::filesystem::path> {};
        });
        // Delivers the watch's first call, which starts the look.
        QCoreApplication::processEvents();
        while (!look->started) {
            std::this_thread::yield();
        }
        look->released = true;
        // A little later each round, up to a few microseconds.
        std::atomic<int> spin = 0;
        while (spin.fetch_add(1) < round % 512) { }
        watch.reset();
        // Whatever the look's end sent is posted by now, and arrives.
        io.pool()->waitForDone();
        QCoreApplication::processEvents();
    }
}

} // namespace
} // namespace KokoroModelWatchTests
} // namespace Corvale
