#include "Corvale/testing/TestExecutors.h"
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
    const Platform::testing::ScratchHomes homes;
    const auto application = Corvale::testing::makeTestApplication != nullptr
        ? Corvale::testing::makeTestApplication(argc, argv)
        : std::make_unique<QCoreApplication>(argc, argv);
    Corvale::AppExecutors executors;
    Corvale::testing::testExecutors = &executors;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
