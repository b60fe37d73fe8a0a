#include "Corvale/testing/TestExecutors.h"
#include "Platform/qt/testing/TestProgramExit.h"
#include "Platform/testing/ScratchHomes.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace Corvale::testing {

namespace {
AppExecutors* testExecutors = nullptr;
} // namespace

AppExecutors& executors()
{
    return *testExecutors;
}

// Test programs that show widgets define this in one of their own sources,
// making a QApplication; the others get a QCoreApplication and never link
// Qt Widgets.
[[gnu::weak]] std::unique_ptr<QCoreApplication> makeTestApplication(int& argc, char** argv);

} // namespace Corvale::testing

// Application tests run coroutines and timers, which need an application
// object and its event loop.
int main(int argc, char** argv)
{
    int result = 1;
    {
        const Platform::testing::ScratchHomes homes;
        const auto application = Corvale::testing::makeTestApplication != nullptr
            ? Corvale::testing::makeTestApplication(argc, argv)
            : std::make_unique<QCoreApplication>(argc, argv);
        Corvale::AppExecutors executors;
        Corvale::testing::testExecutors = &executors;
        testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
        Corvale::testing::testExecutors = nullptr;
    }
    // Our objects are gone: what is left is Qt Multimedia's exit-time
    // teardown, which can abort in libpulse after every test passed.
    Platform::qt::TestProgramExit::end(result);
}
