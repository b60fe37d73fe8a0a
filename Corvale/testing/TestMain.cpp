#include "Corvale/testing/TestExecutors.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace Corvale::testing {

namespace {
AppExecutors* testExecutors = nullptr;
} // namespace

AppExecutors& executors()
{
    return *testExecutors;
}

} // namespace Corvale::testing

// Application tests run coroutines and timers, which need an application
// object and its event loop.
int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    Corvale::AppExecutors executors;
    Corvale::testing::testExecutors = &executors;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
