#include "Platform/testing/HangGuard.h"

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// Written by an exit-time handler: what runs there runs beside Qt's own
// exit-time teardown, which can abort in libpulse.
constexpr const char* exitTimeMarker = "exit-time teardown ran";

void reportExitTimeTeardown()
{
    std::fputs(exitTimeMarker, stdout);
    std::fflush(stdout);
}

TEST(TestProgramExitProbe, DISABLED_Passes)
{
    std::atexit(reportExitTimeTeardown);
}

TEST(TestProgramExitProbe, DISABLED_Fails)
{
    std::atexit(reportExitTimeTeardown);
    ADD_FAILURE() << "fails on purpose";
}

// This program, run again on one probe, ends with the probe's verdict once
// its summary is out, and never reaches the exit-time teardown where Qt 6.4
// frees its PulseAudio connections unlocked.
TEST(TestProgramExit, EndsWithTheVerdictBeforeExitTimeTeardown)
{
    struct Case {
        const char* probe;
        int status;
        const char* summary;
    };
    const Case cases[] = {
        { "TestProgramExitProbe.DISABLED_Passes", EXIT_SUCCESS, "[  PASSED  ] 1 test." },
        { "TestProgramExitProbe.DISABLED_Fails", EXIT_FAILURE, "[  FAILED  ] 1 test," },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.probe);
        QProcess program;
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--gtest_also_run_disabled_tests"),
                QStringLiteral("--gtest_filter=") + QString::fromUtf8(c.probe) });
        ASSERT_TRUE(program.waitForFinished(static_cast<int>(std::chrono::milliseconds(kHangGuard).count())))
            << "the program did not end";
        const QByteArray output = program.readAll();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.constData();
        EXPECT_EQ(program.exitCode(), c.status) << output.constData();
        EXPECT_TRUE(output.contains(c.summary)) << output.constData();
        EXPECT_FALSE(output.contains(exitTimeMarker)) << output.constData();
    }
}

} // namespace
