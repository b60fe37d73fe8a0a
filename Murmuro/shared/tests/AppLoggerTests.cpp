/*
 * Tests the logger by installing a capturing system-log sink and grabbing stderr around each call,
 * then checking what reached each side. The sink is a process-wide setting, so a CapturedSystemLog
 * must stay alive across every logging call a test inspects. Each test checks one behaviour: how
 * levels map to system-log types, the stderr line format for warnings and above, how multi-line
 * text is written, when the default subsystem is read, and how raw values parse into levels.
 */
#include "Murmuro/shared/AppLogger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

using Murmuro::AppLogger;
using testing::MatchesRegex;

namespace {

// One call seen by the message half of the sink. All four arguments are kept so a test can compare
// subsystem, type and text.
struct Recorded {
    std::string subsystem;
    std::string category;
    AppLogger::SystemLogType type;
    std::string message;
};

// Captures the system-log side of every logger for the test's lifetime.
class CapturedSystemLog {
public:
    // The sink takes two callables. The first answers whether a subsystem, category and type is
    // enabled, and here it always returns the constructor flag. The second receives the message.
    // Passing false lets a test see what happens when the system log turns a type away.
    explicit CapturedSystemLog(bool enabled = true)
    {
        // The message lambda captures this, so the object must not be copied or moved while its
        // sink is installed; records would then land at the old address.
        AppLogger::setSystemLogSink({
            [enabled](const std::string&, const std::string&, AppLogger::SystemLogType) { return enabled; },
            [this](const std::string& subsystem, const std::string& category, AppLogger::SystemLogType type,
                const std::string& message) {
                records.push_back({ subsystem, category, type, message });
            },
        });
    }
    // Clearing the sink on destruction keeps later loggers from pushing into the vector of a
    // destroyed object.
    ~CapturedSystemLog() { AppLogger::setSystemLogSink({}); }

    std::vector<Recorded> records;
};

std::string stderrOf(const std::function<void()>& action)
{
    // Capture starts just before the action and ends just after it, so the returned text holds
    // only what the action wrote.
    testing::internal::CaptureStderr();
    action();
    return testing::internal::GetCapturedStderr();
}

} // namespace

TEST(AppLogger, LevelsMapToSystemLogTypesAndOnlyWarningsAndAboveReachStderr)
{
    // Each row pairs a logging member, called through a member pointer, with the system-log type
    // it must produce and the level word expected on stderr. A null word means stderr must stay
    // empty. Warning and error both map to the error type, so only the stderr word tells them
    // apart.
    const struct {
        void (AppLogger::*log)(const std::string&) const;
        AppLogger::SystemLogType type;
        const char* stderrWord;
    } cases[] = {
        { &AppLogger::debug, AppLogger::SystemLogType::debug, nullptr },
        { &AppLogger::info, AppLogger::SystemLogType::info, nullptr },
        { &AppLogger::notice, AppLogger::SystemLogType::defaultType, nullptr },
        { &AppLogger::warning, AppLogger::SystemLogType::error, "WARN" },
        { &AppLogger::error, AppLogger::SystemLogType::error, "ERROR" },
        { &AppLogger::fault, AppLogger::SystemLogType::fault, "FAULT" },
    };
    const AppLogger logger("com.example", "ASR");
    for (const auto& c : cases) {
        // A fresh capture for each case keeps earlier calls out of records, so the size check of
        // one holds.
        CapturedSystemLog log;
        const std::string err = stderrOf([&] { (logger.*c.log)("hello"); });
        ASSERT_EQ(log.records.size(), 1u);
        EXPECT_EQ(log.records[0].type, c.type);
        EXPECT_EQ(log.records[0].message, "hello");
        EXPECT_EQ(log.records[0].subsystem, "com.example");
        if (c.stderrWord) {
            // The tag is Murmuro joined to the category, not the subsystem passed in. For example,
            // warning("hello") must give a line like "[12:34:56.789] [WARN] [Murmuro.ASR] hello"
            // followed by a newline.
            EXPECT_THAT(err,
                MatchesRegex("\\[[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}\\] \\[" + std::string(c.stderrWord)
                    + "\\] \\[Murmuro\\.ASR\\] hello\n"));
        } else {
            EXPECT_EQ(err, "");
        }
    }
}

TEST(AppLogger, StderrLineIsWrittenEvenWhenTheSystemLogTypeIsDisabled)
{
    CapturedSystemLog log(false);
    // The one-argument constructor takes only the category. An empty message still produces the
    // full prefix, ending in a space and a newline.
    const std::string err = stderrOf([] { AppLogger("TDT").error(""); });
    EXPECT_TRUE(log.records.empty());
    EXPECT_THAT(err, testing::EndsWith("] [ERROR] [Murmuro.TDT] \n"));
}

TEST(AppLogger, MultiLineMessagesAreWrittenUnchangedInOneLine)
{
    CapturedSystemLog log;
    // The newline inside the message is neither escaped nor split, so the text "a\nb" is followed
    // by a single closing newline.
    const std::string err = stderrOf([] { AppLogger("com.murmuro.tts", "KokoroModelCache").warning("a\nb"); });
    EXPECT_THAT(err, testing::EndsWith("] [WARN] [Murmuro.KokoroModelCache] a\nb\n"));
}

TEST(AppLogger, DefaultSubsystemIsReadWhenALoggerIsMade)
{
    EXPECT_EQ(AppLogger::defaultSubsystem(), "com.ondaria");
    const AppLogger before("X");
    // The default is restored before the assertions so that a failing expectation cannot leak the
    // changed default into other tests.
    AppLogger::setDefaultSubsystem("com.example.app");
    const AppLogger after("X");
    AppLogger::setDefaultSubsystem("com.ondaria");
    // The logger built before the change keeps the old subsystem, which shows the default is
    // copied at construction and not read on each call.
    EXPECT_EQ(before.subsystem(), "com.ondaria");
    EXPECT_EQ(after.subsystem(), "com.example.app");
}

TEST(AppLogger, LevelFromRawValue)
{
    // Raw value 0 is debug and 3 is warning. Values outside the accepted range, shown here by 6
    // and -1, give an empty optional instead of a level.
    EXPECT_EQ(AppLogger::levelFromRawValue(3), AppLogger::Level::warning);
    EXPECT_EQ(AppLogger::levelFromRawValue(0), AppLogger::Level::debug);
    EXPECT_FALSE(AppLogger::levelFromRawValue(6).has_value());
    EXPECT_FALSE(AppLogger::levelFromRawValue(-1).has_value());
}
