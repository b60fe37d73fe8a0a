// The executable as a user starts it: its own process, its own scratch homes
// and runtime folder, watched through the lines it logs on standard error.

#include "Corvale/base/AppDataScope.h"
#include "Corvale/storage/ConsentStore.h"
#include "Corvale/storage/PersistedWorkdaySession.h"
#include "Corvale/storage/SecureSessionStore.h"
#include "Corvale/testing/RunningCorvale.h"
#include "Corvale/testing/SealedStore.h"
#include "Platform/Clock.h"
#include "Platform/Environment.h"
#include "Platform/keychain/KeychainError.h"
#include "Platform/keychain/SystemSecretStore.h"
#include "Platform/ml/RuntimeEnvironment.h"
#include "Platform/testing/BuildFolderPath.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace Corvale {
namespace {
namespace corvale_process {

using testing::RunningCorvale;

const QString quitting = QStringLiteral("corvale.shell: quitting");
const QString handedOver = QStringLiteral("corvale.shell: another start asked for the main window");
const QString alreadyRunning
    = QStringLiteral("corvale.shell: Corvale is already running; its main window was asked to come forward");
const QRegularExpression firstWindowShown(
    QStringLiteral(R"(^corvale\.shell: first window shown (\d+)x(\d+) \(minimum (\d+)x(\d+)\)$)"));

// Data, configuration and cache homes of one test, and a private runtime
// folder for the single-instance lock and socket; removed with the object.
class ScratchHome {
public:
    ScratchHome()
    {
        for (const char* folder : { "home", "data", "config", "cache", "runtime" }) {
            QDir(root_.path()).mkpath(QString::fromLatin1(folder));
        }
        QFile::setPermissions(path("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    bool isValid() const { return root_.isValid(); }

    QString path(const char* folder) const { return root_.filePath(QString::fromLatin1(folder)); }

    QString diagnosticLog() const
    {
        return path("data") + QStringLiteral("/Corvale-Production/Diagnostics/events.log");
    }

    // This process's environment pointed at the scratch folders, offscreen,
    // with Qt's default message format and no session bus at all (none in
    // the scratch runtime folder, none to autolaunch without a display), so
    // the keychain settles on its file store in the scratch data home at
    // once. An address that leads nowhere would not do: the keychain takes an
    // unreachable bus for a keyring that is away for a moment, waits for it
    // and then fails.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), path("home"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), path("data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), path("cache"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("runtime"));
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("corvale.*.info=true"));
        environment.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
        environment.remove(QStringLiteral("CORVALE_APP_INFO"));
        return environment;
    }

private:
    QTemporaryDir root_;
};

// Runs `operation` against the application's stores in the scratch homes:
// the data and configuration homes and the keychain file store the
// application settles on there. The test's own environment stays as it is.
template <typename Operation> auto inScratchStores(const ScratchHome& home, Operation operation)
{
    using Platform::keychain::SecretStore;
    using Platform::keychain::SystemSecretStore;
    const Platform::Environment::ScopedOverride data("XDG_DATA_HOME", home.path("data").toStdString());
    const Platform::Environment::ScopedOverride config("XDG_CONFIG_HOME", home.path("config").toStdString());
    const auto noSecretService = []() -> std::unique_ptr<SecretStore> {
        throw Platform::keychain::KeychainError(Platform::keychain::KeychainError::Kind::notAvailable);
    };
    const auto noProvider = [] { return Platform::keychain::SecretServiceProvider::absent; };
    struct Installed {
        std::shared_ptr<SecretStore> previous;
        ~Installed() { Corvale::testing::InstalledKeychain::install(previous); }
    } const installed { Corvale::testing::InstalledKeychain::install(
        std::make_shared<SystemSecretStore>(SystemSecretStore::defaultFallbackFolder(), noSecretService, noProvider)) };
    return operation();
}

// What an earlier run left behind: the workplace consent given and a
// workday checkpointed an hour ago while capturing, never submitted.
PersistedWorkdaySession sealUnsubmittedWorkday(const ScratchHome& home)
{
    return inScratchStores(home, [] {
        ConsentStore(AppDataScope::defaults(), Platform::SystemClock::shared()).acceptCurrentVersion();
        const auto now = Platform::SystemClock::shared().now();
        const auto startedAt = now - std::chrono::hours(2);
        std::vector<SpeechTurn> turns;
        for (int index = 0; index < 3; ++index) {
            turns.push_back(SpeechTurn { Platform::Uuid::random(), startedAt + std::chrono::minutes(index), 900,
                QStringLiteral("Let's move the launch to Friday, point %1.").arg(index), std::nullopt });
        }
        const PersistedWorkdaySession session(Platform::Uuid::random(), startedAt, now - std::chrono::hours(1),
            std::move(turns), PersistedSessionStage::capturing, {});
        Corvale::testing::sealedStore().save(session);
        // Settings are written behind; the launched process reads the file.
        AppDataScope::defaults().synchronize();
        return session;
    });
}

// The processes this one started that are still there.
std::vector<pid_t> childProcesses()
{
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) {
            continue;
        }
        // "PID (NAME) STATE PPID ...", where NAME may hold blanks and parentheses.
        std::istringstream fields(line.substr(line.rfind(')') + 1));
        std::string state;
        pid_t parent = 0;
        if (fields >> state >> parent && parent == getpid()) {
            children.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
        }
    }
    return children;
}

// The "NAME=value" entries of a process's environment as it was started.
std::vector<std::string> startingEnvironment(pid_t process)
{
    std::ifstream file("/proc/" + std::to_string(process) + "/environ");
    std::vector<std::string> entries;
    for (std::string entry; std::getline(file, entry, '\0');) {
        entries.push_back(entry);
    }
    return entries;
}

class CorvaleProcessTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(home_.isValid()); }

    // No run outlives its test, failed or not.
    void TearDown() override { runs_.clear(); }

    RunningCorvale& start() { return start(home_.environment()); }

    RunningCorvale& start(const QProcessEnvironment& environment)
    {
        const QString executable = QString::fromStdString(buildFolderPath(CORVALE_EXECUTABLE).string());
        runs_.push_back(std::make_unique<RunningCorvale>(executable, environment));
        return *runs_.back();
    }

    // A run whose main window is on screen, so its quit signals are in place.
    RunningCorvale& startShowingTheWindow()
    {
        RunningCorvale& run = start();
        EXPECT_TRUE(run.started());
        EXPECT_TRUE(run.waitForLine(firstWindowShown).has_value()) << run.log();
        return run;
    }

    static void expectCleanExit(RunningCorvale& run)
    {
        ASSERT_TRUE(run.waitForExit()) << run.log();
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << run.log();
        EXPECT_EQ(run.exitCode(), 0) << run.log();
    }

    ScratchHome home_;

private:
    std::vector<std::unique_ptr<RunningCorvale>> runs_;
};

TEST_F(CorvaleProcessTest, TheMainWindowOpensAtItsDefaultSizeAboveItsMinimum)
{
    RunningCorvale& run = start();
    ASSERT_TRUE(run.started());
    const auto shown = run.waitForLine(firstWindowShown);
    ASSERT_TRUE(shown.has_value()) << run.log();
    EXPECT_EQ(shown->captured(1), QStringLiteral("900"));
    EXPECT_EQ(shown->captured(2), QStringLiteral("640"));
    EXPECT_EQ(shown->captured(3), QStringLiteral("760"));
    EXPECT_EQ(shown->captured(4), QStringLiteral("540"));
}

// What the user starts hands its process over to the application, which
// loads its libraries once, shows under the name the user started, and has
// the model runtime's settings in its environment from the start (libgomp
// and OpenBLAS read them only as they load).
TEST_F(CorvaleProcessTest, RunsAsOneProcessNamedCorvaleWithTheRuntimeSettings)
{
    QProcessEnvironment environment = home_.environment();
    for (const char* name : { "OMP_WAIT_POLICY", "GOMP_SPINCOUNT", "OPENBLAS_CORETYPE" }) {
        environment.remove(QString::fromLatin1(name));
    }
    RunningCorvale& run = start(environment);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitForLine(firstWindowShown).has_value()) << run.log();

    // Started from either file: the launcher's process, or the application.
    std::vector<pid_t> started;
    for (const pid_t child : childProcesses()) {
        std::error_code error;
        const auto file = std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe", error);
        if (file == buildFolderPath(CORVALE_EXECUTABLE) || file == buildFolderPath(CORVALE_APPLICATION)) {
            started.push_back(child);
        }
    }
    ASSERT_EQ(started.size(), 1u);
    const std::string process = "/proc/" + std::to_string(started.front());
    EXPECT_EQ(std::filesystem::read_symlink(process + "/exe"), buildFolderPath(CORVALE_APPLICATION))
        << "the launcher did not hand its process over to the application";
    // What ps, top and pgrep show.
    std::string name;
    std::getline(std::ifstream(process + "/comm"), name);
    EXPECT_EQ(name, "corvale");
    const char* const none[] = { nullptr };
    const auto settings
        = Platform::ml::RuntimeEnvironment::missingSettings(none, Platform::ml::RuntimeEnvironment::thisProcessor());
    const std::vector<std::string> environmentStarted = startingEnvironment(started.front());
    for (const std::string& setting : settings) {
        EXPECT_NE(std::find(environmentStarted.begin(), environmentStarted.end(), setting), environmentStarted.end())
            << setting;
    }

    run.send(SIGTERM);
    expectCleanExit(run);
}

class CorvaleQuitSignalTest : public CorvaleProcessTest, public ::testing::WithParamInterface<int> { };

// Logging out, Ctrl+C in a terminal and the terminal closing all take the
// normal quit, with its checkpoint, rather than the signal's default death.
TEST_P(CorvaleQuitSignalTest, EndsThroughTheNormalQuit)
{
    RunningCorvale& run = startShowingTheWindow();
    ASSERT_FALSE(HasFailure());
    run.send(GetParam());
    EXPECT_TRUE(run.waitForLine(quitting)) << run.log();
    expectCleanExit(run);
    EXPECT_EQ(run.countOf(quitting), 1) << run.log();
}

INSTANTIATE_TEST_SUITE_P(QuitSignals, CorvaleQuitSignalTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
    [](const ::testing::TestParamInfo<int>& info) -> std::string {
        switch (info.param) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        default:
            return "SIGHUP";
        }
    });

// A second start only asks the running one to come forward and leaves; the
// first carries on, still answering a quit.
TEST_F(CorvaleProcessTest, ASecondStartHandsOverToTheRunningOneAndLeaves)
{
    RunningCorvale& first = startShowingTheWindow();
    ASSERT_FALSE(HasFailure());

    RunningCorvale& second = start();
    ASSERT_TRUE(second.started());
    expectCleanExit(second);
    EXPECT_EQ(second.countOf(alreadyRunning), 1) << second.log();
    EXPECT_FALSE(second.waitForLine(firstWindowShown).has_value()) << "the second start opened a window of its own";

    EXPECT_TRUE(first.waitForLine(handedOver)) << first.log();
    EXPECT_TRUE(first.isRunning()) << first.log();

    first.send(SIGTERM);
    EXPECT_TRUE(first.waitForLine(quitting)) << first.log();
    expectCleanExit(first);
}

// Every event the run recorded, those of the quit included, is in the
// diagnostic log afterwards, in order, as whole "<UTC time> <event code>"
// lines with nothing half written after them.
TEST_F(CorvaleProcessTest, AQuitLeavesTheDiagnosticLogIntact)
{
    RunningCorvale& run = startShowingTheWindow();
    ASSERT_FALSE(HasFailure());
    // Recorded once start-up has finished: a fresh home has no consent yet.
    ASSERT_TRUE(run.waitForLine(QStringLiteral("corvale.workday: event=privacy_setup_required"))) << run.log();

    run.send(SIGTERM);
    expectCleanExit(run);

    QStringList logged;
    const QRegularExpression event(QStringLiteral(R"(^corvale\.workday: event=(\S+)$)"));
    for (const QString& line : run.lines()) {
        if (const QRegularExpressionMatch match = event.match(line); match.hasMatch()) {
            logged.append(match.captured(1));
        }
    }
    QFile file(home_.diagnosticLog());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray kept = file.readAll();
    EXPECT_TRUE(kept.endsWith('\n')) << kept.toStdString();
    const QRegularExpression wholeLine(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ ([a-z][a-z0-9_]{0,95})$)"));
    QStringList stored;
    for (const QString& line : QString::fromUtf8(kept).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = wholeLine.match(line);
        EXPECT_TRUE(match.hasMatch()) << line.toStdString();
        stored.append(match.captured(1));
    }
    EXPECT_TRUE(stored.contains(QStringLiteral("privacy_setup_required")));
    EXPECT_EQ(stored.join(QLatin1Char(' ')).toStdString(), logged.join(QLatin1Char(' ')).toStdString()) << run.log();
}

// The folders a run makes for the user's data, settings and logs are the
// user's alone, though the run's umask (the test's) lets others read.
TEST_F(CorvaleProcessTest, TheFoldersARunMakesAreTheUsersAlone)
{
    RunningCorvale& run = startShowingTheWindow();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(run.waitForLine(QStringLiteral("corvale.workday: event=privacy_setup_required"))) << run.log();
    run.send(SIGTERM);
    expectCleanExit(run);

    for (const QString& folder : { home_.path("data") + QStringLiteral("/Corvale-Production"),
             home_.path("data") + QStringLiteral("/Corvale-Production/Diagnostics"),
             home_.path("config") + QStringLiteral("/corvale") }) {
        EXPECT_EQ(std::filesystem::status(folder.toStdString()).permissions(), std::filesystem::perms::owner_all)
            << folder.toStdString();
    }
}

// The question about an unsubmitted workday has no escape: a quit must end
// the application all the same (Qt's quit asks every window to close first
// and gives up when one refuses), and the workday stays recoverable.
TEST_F(CorvaleProcessTest, AQuitSignalEndsItWhileTheRecoveryQuestionIsOpen)
{
    const PersistedWorkdaySession unsubmitted = sealUnsubmittedWorkday(home_);
    RunningCorvale& run = startShowingTheWindow();
    ASSERT_FALSE(HasFailure());
    // Recorded once start-up has found the workday and put the question up.
    ASSERT_TRUE(run.waitForLine(QStringLiteral("corvale.workday: event=app_ready"))) << run.log();
    EXPECT_EQ(run.countOf(QStringLiteral("corvale.workday: event=keychain_file_fallback")), 1) << run.log();

    run.send(SIGTERM);
    EXPECT_TRUE(run.waitForLine(quitting)) << run.log();
    expectCleanExit(run);

    const auto recoverable
        = inScratchStores(home_, [] { return Corvale::testing::sealedStore().mostRecentRecoverable(); });
    ASSERT_TRUE(recoverable.has_value());
    EXPECT_EQ(recoverable->id(), unsubmitted.id());
    EXPECT_EQ(recoverable->turns(), unsubmitted.turns());
}

} // namespace corvale_process
} // namespace
} // namespace Corvale
