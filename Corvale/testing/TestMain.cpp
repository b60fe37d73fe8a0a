#include <QCoreApplication>

#include <gtest/gtest.h>

// Application tests run coroutines and timers, which need an application
// object and its event loop.
int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
