#include <QApplication>

#include <gtest/gtest.h>

// The list's tests build widgets: they need a QApplication (offscreen under
// CTest) before any test runs.
int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
