/*
 * Tests the diagnostics facade against a real log store in a temporary data folder, a manual clock
 * pinned at 2024-03-10 12:00 UTC, fixed app and OS versions and the test storage executor. The
 * fixture's SetUp installs these services and TearDown removes them again. The tests cover which
 * event codes and review task ids are accepted, mirroring to the Qt system log, seven-day expiry,
 * the report's exact text, export through a save panel, clearing, the default services and
 * recording from many threads. Report and export return QCoro tasks that the tests drive with
 * runTask, and tests call flush before they read the log file directly.
 */
#include "Corvale/base/Diagnostics.h"
#include "Corvale/base/tests/UtcTime.h"
#include "Corvale/testing/CoroutineHarness.h"
#include "Corvale/testing/EventLoopTurns.h"
#include "Corvale/testing/StorageHold.h"
#include "Corvale/testing/TestExecutors.h"
#include "Platform/ReadWholeFile.h"

#include "Platform/Environment.h"
#include "Platform/qt/SavePanel.h"

#include <QTemporaryDir>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace Corvale;
using namespace std::chrono;
namespace fs = std::filesystem;

using Corvale::testing::utc;
using Platform::readWholeFile;

namespace {

// Sets one environment variable, as our code reads it, while it lives.
class ScopedEnvironment : public Platform::Environment::ScopedOverride {
public:
    // The base override takes a std::string, so the QString is converted here.
    ScopedEnvironment(const char* name, const QString& value)
        : Platform::Environment::ScopedOverride(name, value.toStdString())
    {
    }
};

// Collects what goes to the system log while it lives.
class SystemLogCapture {
public:
    struct Message {
        QtMsgType type;
        QString category;
        QString text;
    };

    // The member initializer installs the handler and keeps the one it replaced. The destructor
    // puts that handler back and resets the static pointer, so only one capture can be active at a
    // time.
    SystemLogCapture()
        : previous(qInstallMessageHandler(&handle))
    {
        current = this;
    }
    ~SystemLogCapture()
    {
        qInstallMessageHandler(previous);
        current = nullptr;
    }

    std::vector<Message> messages;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        // Keeps the category name as well, so tests can check which logging category a message
        // used and not only its text.
        current->messages.push_back({ type, QString::fromUtf8(context.category), text });
    }

    // Static, because a QtMessageHandler is a plain function and can reach the active capture only
    // through this pointer.
    static inline SystemLogCapture* current = nullptr;
    QtMessageHandler previous;
};

// A save panel whose answer is set in advance; it remembers what it was offered, so tests can
// check the MIME types and the proposed name, and can pass nullopt or an empty path to act as a
// cancel.
class ScriptedSavePanel : public Platform::qt::SavePanel {
public:
    explicit ScriptedSavePanel(std::optional<QString> answer)
        : answer(std::move(answer))
    {
    }

    std::optional<QString> runModal(const QStringList& allowedMimeTypes, const QString& nameFieldStringValue) override
    {
        offeredTypes = allowedMimeTypes;
        proposedName = nameFieldStringValue;
        return answer;
    }

    std::optional<QString> answer;
    QStringList offeredTypes;
    QString proposedName;
};

// Fixed OS version for the fixture's services, so every report has a known Linux line.
const Diagnostics::OperatingSystemVersion debian { "Debian GNU/Linux 12 (bookworm)", "6.1.0-18-amd64" };

// Members are built in declaration order: root must exist before dataHome points XDG_DATA_HOME at
// it and before directory and current are derived from its path.
class DiagnosticsTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    ScopedEnvironment dataHome { "XDG_DATA_HOME", root.path() };
    fs::path directory = fs::path(root.path().toStdString()) / "Diagnostics";
    fs::path current = directory / "events.log";
    // 12:00 UTC on this day is the "2024-03-10T12:00:00Z" prefix that the expected log lines use.
    std::shared_ptr<Platform::ManualClock> clock = std::make_shared<Platform::ManualClock>(utc(2024, 3, 10, 12));
    std::shared_ptr<DiagnosticLogStore> store = std::make_shared<DiagnosticLogStore>(directory);
    Diagnostics::BundleVersion bundle { "1.4.2", "381" };

    void SetUp() override
    {
        // The lambda captures this, so a test that changes bundle before reporting (as the test of
        // unknown versions does) is seen at report time.
        Diagnostics::setServices(Diagnostics::Services {
            store, clock, [this] { return bundle; }, [] { return debian; }, &Corvale::testing::executors().storage });
    }
    // Removing the services leaves the next test with none installed until its own SetUp runs.
    void TearDown() override { Diagnostics::setServices(std::nullopt); }
};

} // namespace

// A valid code goes to the Qt log as an info message in category corvale.workday, with the text
// "event=<code>", and to the file as "<UTC time> <code>".
TEST_F(DiagnosticsTest, RecordMirrorsValidCodesToTheSystemLogAndTheStore)
{
    SystemLogCapture log;
    Diagnostics::record("capture_started");
    Diagnostics::flush();

    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].type, QtInfoMsg);
    EXPECT_EQ(log.messages[0].category, "corvale.workday");
    EXPECT_EQ(log.messages[0].text, "event=capture_started");
    EXPECT_EQ(readWholeFile(current), "2024-03-10T12:00:00Z capture_started\n");
}

TEST_F(DiagnosticsTest, RecordDropsInvalidCodesWithoutATrace)
{
    SystemLogCapture log;
    // Each one is rejected: an upper-case letter, a leading digit, a hyphen, the empty string, and
    // a run of 97 letters.
    for (const QString& code :
        { QString("Capture_started"), QString("9lives"), QString("a-b"), QString(), QString(97, QLatin1Char('a')) }) {
        Diagnostics::record(code);
    }
    Diagnostics::flush();
    EXPECT_TRUE(log.messages.empty());
    // A rejected code does not even create the log file.
    EXPECT_FALSE(fs::exists(current));
}

TEST_F(DiagnosticsTest, RecordReviewTaskWritesTheIdAsLowerCaseHex)
{
    // Only the hyphenated 8-4-4-4-12 form is accepted. Upper-case hex is lowered and the hyphens
    // dropped, so both spellings give the same code.
    const QString upper = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
    const QString lower = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
    // The state must be one of the five lower-case names. An id without hyphens, in braces, of
    // another shape or empty records nothing.
    const struct {
        QString id;
        QString state;
        const char* code; // nullptr: nothing recorded
    } cases[] = {
        { upper, "queued", "review_task_0a1b2c3d4e5f4a6b8c7d9e0f1a2b3c4d_queued" },
        { lower, "running", "review_task_0a1b2c3d4e5f4a6b8c7d9e0f1a2b3c4d_running" },
        { lower, "succeeded", "review_task_0a1b2c3d4e5f4a6b8c7d9e0f1a2b3c4d_succeeded" },
        { lower, "failed", "review_task_0a1b2c3d4e5f4a6b8c7d9e0f1a2b3c4d_failed" },
        { lower, "cancelled", "review_task_0a1b2c3d4e5f4a6b8c7d9e0f1a2b3c4d_cancelled" },
        { lower, "Queued", nullptr },
        { lower, "done", nullptr },
        { lower, "", nullptr },
        { "task_123", "queued", nullptr },
        { "0a1b2c3d4e5f4a6b8c7d9e0f1a2b3c4d", "queued", nullptr },
        { "{" + lower + "}", "queued", nullptr },
        { "", "queued", nullptr },
    };
    for (const auto& c : cases) {
        // Starting each case without a file means the check sees only that case's line.
        fs::remove(current);
        Diagnostics::recordReviewTask(c.id, c.state);
        Diagnostics::flush();
        const std::string expected = c.code ? std::string("2024-03-10T12:00:00Z ") + c.code + "\n" : "";
        // A missing file reads as empty, which is what the cases that record nothing expect.
        const std::string written = fs::exists(current) ? readWholeFile(current) : "";
        EXPECT_EQ(written, expected) << c.id.toStdString() << " " << c.state.toStdString();
    }
}

// Each field must be a short token. "1.4 beta" fails on its space, a 41-digit build fails while a
// 40-digit version passes, and "a_b-c.D" passes. The OS name may hold spaces, a slash and
// parentheses, yet "6.5.0+rt" fails, any newline fails, and so does a 65-character name.
TEST(DiagnosticsContext, ReplacesAnythingButShortPlainTokensWithUnknown)
{
    const struct {
        QString version;
        QString build;
        Diagnostics::OperatingSystemVersion system;
        QString expected;
    } cases[] = {
        { "1.4.2", "381", debian,
            "App: 1.4.2 (381)\nLinux: Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64\nEnvironment: production" },
        { "1.4 beta", "381", debian,
            "App: unknown (381)\nLinux: Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64\nEnvironment: production" },
        { "", QString(41, QLatin1Char('9')), { "", "" },
            "App: unknown (unknown)\nLinux: unknown unknown\nEnvironment: production" },
        { QString(40, QLatin1Char('9')), "a_b-c.D", { "Ubuntu 22.04.4 LTS", "6.5.0+rt" },
            "App: " + QString(40, QLatin1Char('9'))
                + " (a_b-c.D)\nLinux: Ubuntu 22.04.4 LTS unknown\nEnvironment: production" },
        { "1.4.2\n", "381", { "Evil\nDistro", "6.1\n" },
            "App: unknown (381)\nLinux: unknown unknown\nEnvironment: production" },
        { "1.4.2", "381", { QString(65, QLatin1Char('x')), "6.1.0" },
            "App: 1.4.2 (381)\nLinux: unknown 6.1.0\nEnvironment: production" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Diagnostics::reportContext(c.version, c.build, c.system, "production"), c.expected);
    }
    // section('\n', 2) keeps the third line onward, which here is only the environment line; "pre
    // production" fails on its space.
    EXPECT_EQ(Diagnostics::reportContext("1", "2", debian, "pre production").section('\n', 2), "Environment: unknown");
}

// At 2024-03-08 11:00 the event from 03-01 10:00 is seven days and one hour old and is left out.
// Both 03-03 events are kept, duplicates included.
TEST_F(DiagnosticsTest, ReportIsContextThenTheLastSevenDaysByteForByte)
{
    clock->set(utc(2024, 3, 1, 10));
    Diagnostics::record("stale");
    clock->set(utc(2024, 3, 3, 8, 30, 15));
    Diagnostics::record("capture_started");
    Diagnostics::record("capture_started");
    clock->set(utc(2024, 3, 8, 11));

    // No flush first: the report itself waits for pending writes. Events are joined by newlines,
    // so the last one has no newline after it.
    EXPECT_EQ(runTask(Diagnostics::report()),
        "App: 1.4.2 (381)\n"
        "Linux: Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64\n"
        "Environment: production\n"
        "\n"
        "Corvale diagnostic report\n"
        "Last 7 days; event codes, counts and random review task IDs only.\n"
        "No audio, transcripts, email, account IDs, keys, request bodies or raw errors.\n"
        "\n"
        "2024-03-03T08:30:15Z capture_started\n"
        "2024-03-03T08:30:15Z capture_started");
}

// An empty bundle gives unknown for both fields. With no events, the report ends with the header's
// own newline and has no blank line after it.
TEST_F(DiagnosticsTest, ReportWithoutVersionsOrEventsSaysUnknownAndEndsAfterTheHeader)
{
    bundle = {};
    EXPECT_EQ(runTask(Diagnostics::report()),
        "App: unknown (unknown)\n"
        "Linux: Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64\n"
        "Environment: production\n"
        "\n"
        "Corvale diagnostic report\n"
        "Last 7 days; event codes, counts and random review task IDs only.\n"
        "No audio, transcripts, email, account IDs, keys, request bodies or raw errors.\n");
}

// An event exactly seven days old survives the record at 03-17. At eight days it is dropped when
// the next line is written, and the file is rewritten without it.
TEST_F(DiagnosticsTest, EventsExpireSevenDaysAfterTheyHappenedOnTheClock)
{
    const auto start = clock->now();
    Diagnostics::record("first");

    clock->set(start + days(7));
    Diagnostics::record("week_later");
    Diagnostics::flush();
    EXPECT_EQ(readWholeFile(current), "2024-03-10T12:00:00Z first\n2024-03-17T12:00:00Z week_later\n");

    clock->set(start + days(8));
    Diagnostics::record("day_after");
    Diagnostics::flush();
    EXPECT_EQ(readWholeFile(current), "2024-03-17T12:00:00Z week_later\n2024-03-18T12:00:00Z day_after\n");
}

// The export records diagnostic_log_exported before it reads the log, so the written file ends
// with that line. The clock has not moved, so a second report matches the file.
TEST_F(DiagnosticsTest, ExportWritesTheReportIncludingItsOwnExport)
{
    const QString target = root.filePath("export.txt");
    ScriptedSavePanel panel(target);

    EXPECT_EQ(runTask(Diagnostics::exportWithSavePanel(panel)), std::optional<bool>(true));

    EXPECT_EQ(panel.offeredTypes, QStringList { "text/plain" });
    EXPECT_EQ(panel.proposedName, "corvale-diagnostics.txt");
    const std::string written = readWholeFile(target.toStdString());
    EXPECT_EQ(written, runTask(Diagnostics::report()).toStdString());
    EXPECT_TRUE(written.ends_with("\n\n2024-03-10T12:00:00Z diagnostic_log_exported"));
}

// The report waits for the log's writer (which may be rewriting and syncing
// a pruned file) and reads files, and the export writes one: none of it may
// hold up the GUI thread, so with the storage executor busy both calls return
// at once, the event loop goes on, and the outcomes follow once it is free.
TEST_F(DiagnosticsTest, ReportAndExportWaitForTheStorageExecutorWithoutHoldingUpTheGuiThread)
{
    Diagnostics::record("capture_started");
    const QString target = root.filePath("export.txt");
    ScriptedSavePanel panel(target);
    // Keeps the storage executor busy until release() is called.
    Corvale::testing::StorageHold storage;

    QCoro::Task<std::optional<bool>> exporting = Diagnostics::exportWithSavePanel(panel);
    QCoro::Task<QString> reporting = Diagnostics::report();
    EXPECT_EQ(panel.proposedName, "corvale-diagnostics.txt") << "the panel is asked within the call";
    // Turns the event loop, which shows that the pending calls do not block it and write nothing
    // yet.
    Corvale::testing::runQueuedWork();
    EXPECT_FALSE(fs::exists(target.toStdString())) << "written before the storage executor was free";

    storage.release();
    EXPECT_EQ(runTask(std::move(exporting)), std::optional<bool>(true));
    const QString report = runTask(std::move(reporting));
    EXPECT_EQ(readWholeFile(target.toStdString()), report.toStdString());
    // The export event comes after capture_started, so it was recorded before the report read the
    // log.
    EXPECT_TRUE(report.endsWith("Z capture_started\n2024-03-10T12:00:00Z diagnostic_log_exported"));
}

TEST_F(DiagnosticsTest, CancelledExportRecordsAndWritesNothing)
{
    // Both a dismissed panel (nullopt) and an empty path count as a cancel and yield nullopt.
    for (const std::optional<QString>& answer : { std::optional<QString>(), std::optional<QString>(QString()) }) {
        ScriptedSavePanel panel(answer);
        EXPECT_EQ(runTask(Diagnostics::exportWithSavePanel(panel)), std::nullopt);
    }
    // A cancelled export records nothing, so the log file is never created.
    EXPECT_FALSE(fs::exists(current));
}

TEST_F(DiagnosticsTest, FailedExportWriteYieldsFalse)
{
    // The parent folder does not exist, so the write fails.
    ScriptedSavePanel panel(root.filePath("missing-folder/export.txt"));

    EXPECT_EQ(runTask(Diagnostics::exportWithSavePanel(panel)), std::optional<bool>(false));
    // The export is recorded even though the write failed.
    EXPECT_EQ(readWholeFile(current), "2024-03-10T12:00:00Z diagnostic_log_exported\n");
}

TEST_F(DiagnosticsTest, ClearEmptiesTheLogAndPassesFailuresOn)
{
    Diagnostics::record("capture_started");
    Diagnostics::clear();
    EXPECT_FALSE(fs::exists(current));

    // With events.log turned into a non-empty directory, removing it fails, and clear lets the
    // filesystem_error through.
    fs::create_directories(directory / "events.log" / "blocker");
    EXPECT_THROW(Diagnostics::clear(), fs::filesystem_error);
}

TEST_F(DiagnosticsTest, DefaultStoreLivesInTheFixedProductionFolder)
{
    // The default services put the store under XDG_DATA_HOME in Corvale-Production/Diagnostics,
    // whatever store the fixture built.
    Diagnostics::setServices(Diagnostics::defaultServices());
    const fs::path expected = fs::path(root.path().toStdString()) / "Corvale-Production" / "Diagnostics";
    EXPECT_EQ(Diagnostics::storeDirectory(), expected);

    Diagnostics::record("default_store_event");
    Diagnostics::flush();

    EXPECT_TRUE(readWholeFile(expected / "events.log").ends_with("Z default_store_event\n"));
    // The fixture's own store is left untouched.
    EXPECT_FALSE(fs::exists(current));
}

TEST_F(DiagnosticsTest, NothingIsStoredOrReportedBeforeServicesAreInstalled)
{
    Diagnostics::setServices(std::nullopt);
    // Silences Qt logging so the early record prints nothing.
    const QtMessageHandler previousHandler
        = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    Diagnostics::record("too_early_event");
    qInstallMessageHandler(previousHandler);

    // A record before the services are installed creates no store folder.
    EXPECT_FALSE(fs::exists(Diagnostics::storeDirectory()));
    ScriptedSavePanel panel(root.filePath("export.txt"));
    EXPECT_THROW(Diagnostics::report(), std::logic_error);
    EXPECT_THROW(Diagnostics::exportWithSavePanel(panel), std::logic_error);
    EXPECT_THROW(Diagnostics::clear(), std::logic_error);

    // Without a storage executor the report would have to be read here.
    Diagnostics::setServices(Diagnostics::Services { store, clock, [this] { return bundle; }, [] { return debian; } });
    // With services but no storage executor, report and export still throw.
    EXPECT_THROW(Diagnostics::report(), std::logic_error);
    EXPECT_THROW(Diagnostics::exportWithSavePanel(panel), std::logic_error);
    // The check comes before the panel is shown, so the panel is never asked for a name.
    EXPECT_TRUE(panel.proposedName.isEmpty()) << "no panel is shown for an export that cannot be written";
}

// The default services read both versions from the JSON file named by CORVALE_APP_INFO. A version
// that is not a string, or a build with a space, gives unknown for both, as does an empty object.
TEST_F(DiagnosticsTest, DefaultReportTakesTheVersionsFromTheApplicationInfo)
{
    const QString infoFile = root.filePath("corvale.json");
    const struct {
        const char* json;
        const char* firstLine;
    } cases[] = {
        { R"({"CFBundleShortVersionString": "2.0.1", "CFBundleVersion": "77"})", "App: 2.0.1 (77)" },
        { R"({"CFBundleShortVersionString": 2, "CFBundleVersion": "77 rc"})", "App: unknown (unknown)" },
        { "{}", "App: unknown (unknown)" },
    };
    ScopedEnvironment appInfo("CORVALE_APP_INFO", infoFile);
    for (const auto& c : cases) {
        std::ofstream(infoFile.toStdString(), std::ios::trunc) << c.json;
        Diagnostics::Services services = Diagnostics::defaultServices();
        // Swaps in the test storage executor, so runTask can finish the report on the test
        // executors.
        services.storage = &Corvale::testing::executors().storage;
        Diagnostics::setServices(services);
        const QString report = runTask(Diagnostics::report());
        EXPECT_EQ(report.section('\n', 0, 0), c.firstLine) << c.json;
        EXPECT_TRUE(report.section('\n', 1, 1).startsWith("Linux: "));
    }
}

TEST_F(DiagnosticsTest, RecordFromManyThreadsAtOnceIntoTheDefaultStore)
{
    Diagnostics::setServices(Diagnostics::defaultServices());
    const QtMessageHandler previousHandler
        = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // 8 threads × 200 iterations × 2 records = 3200 lines.
    constexpr int threadCount = 8;
    constexpr int eventsPerThread = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < eventsPerThread; ++i) {
                Diagnostics::record(QStringLiteral("thread_%1_event_%2").arg(t).arg(i));
                Diagnostics::recordReviewTask("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", "running");
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    Diagnostics::flush();
    qInstallMessageHandler(previousHandler);

    // About 200 KB: one rotation, so every line is in one of the two files.
    const fs::path folder = Diagnostics::storeDirectory();
    // The rotated file is read first, so older lines come first; only the count and the shape of
    // each line are checked.
    std::istringstream lines(readWholeFile(folder / "events.previous.log") + readWholeFile(folder / "events.log"));
    int count = 0;
    for (std::string text; std::getline(lines, text); ++count) {
        // A line is a 20-character UTC stamp, a space at index 20, then the code from index 21.
        // The size check keeps short lines from being read out of range.
        ASSERT_EQ(text.size() > 21 ? text[20] : '\0', ' ') << text;
        ASSERT_TRUE(DiagnosticLogStore::isValidEventCode(QString::fromStdString(text.substr(21)))) << text;
    }
    EXPECT_EQ(count, threadCount * eventsPerThread * 2);
}

// PRETTY_NAME may be double-quoted (with backslash escapes), single-quoted or bare. When the key
// is absent or the text is empty, the result is empty.
TEST(DiagnosticsOsRelease, PrettyNameIsReadAsAShellValue)
{
    const struct {
        QString osRelease;
        QString expected;
    } cases[] = {
        { "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
            "Debian GNU/Linux 12 (bookworm)" },
        { "PRETTY_NAME='Arch Linux'\n", "Arch Linux" },
        { "PRETTY_NAME=Gentoo\n", "Gentoo" },
        { "PRETTY_NAME=\"Say \\\"hi\\\"\"", "Say \"hi\"" },
        { "NAME=Debian\nID=debian\n", "" },
        { "", "" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Diagnostics::prettyName(c.osRelease), c.expected) << c.osRelease.toStdString();
    }
}
