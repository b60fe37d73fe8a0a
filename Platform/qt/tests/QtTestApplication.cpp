#include "Platform/qt/testing/TestProgramExit.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Timers and queued calls need an application object; this test program
// takes its main() from GoogleTest, so one is made before the first test.
class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (QCoreApplication::instance() == nullptr) {
            application_ = std::make_unique<QCoreApplication>(argc_, argv_);
        }
    }
    void TearDown() override { application_.reset(); }

private:
    int argc_ = 1;
    char name_[18] = "platform_qt_tests";
    char* argv_[2] = { name_, nullptr };
    std::unique_ptr<QCoreApplication> application_;
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// Qt reaches the sound server of the machine, when there is one, and the
// daemon of every child the sound server tests start: see TestProgramExit.
[[maybe_unused]] const bool endsWithoutExitTimeTeardown = (Platform::qt::TestProgramExit::install(), true);

} // namespace
