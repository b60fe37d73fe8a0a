// Start-up: from starting the corvale executable (offscreen, in scratch
// homes) to its "first window shown" line, with 200 saved reviews and a
// recoverable workday session sealed in the data home and the workplace
// consent given, so the application starts ready, loads the review history
// and offers the recovery; the system engine is chosen and no speech models
// are there to load.
// - BM_StartupToFirstWindow/busy:N/preset:P: one start per repetition, the
//   manual time is the start-up; read min, median and max. N busy loops
//   spin meanwhile on the cores the benchmark may use (choose them with
//   taskset; the application inherits them): /busy:0 is a quiet desktop,
//   /busy:2 one whose other programs want two of its cores. /preset:1
//   starts the application with the settings it would otherwise restart
//   itself with before main() already in its environment, so the difference
//   to /preset:0 is what that restart costs (nothing once there is none).
//   cpu_s is the processor time the application spent until its window
//   showed (all its threads, the image it replaced itself with included),
//   which a loaded desktop pays whatever the wall time; restarted is 1 when
//   the start replaced its own image.
//   Target: under 1.5 s. Measured on a shared 8-core machine whose other
//   programs kept every core busy (taskset 4,5; medians of 10): cpu_s 3.3 s
//   quiet and 3.5 s beside the busy loops with the restart, 2.1 s and 2.3 s
//   without it (wall 4.8 s / 2.6 s quiet). Where it goes: the restart loads
//   every library twice (a third of it); nearly all the rest is loading,
//   relocating and initialising the ~320 shared libraries the executable
//   links, ~290 of them libtorch's (OpenCV, FFmpeg, GDCM, protobuf, ...): an
//   empty main() costs 1.7 s of processor time linked against libtorch
//   alone, 0.3 s against the executable's other libraries, 0.03 s against
//   none. What the application does itself before its window (services,
//   windows, the first fonts) is about 0.1 s.
// Left out, so a desktop start costs somewhat more: a display server (the
// offscreen platform draws into memory: no X or Wayland connection, no
// input method, no theme from the desktop), a session bus (the keychain
// settles on its file store at once: no gnome-keyring), a sound server (the
// PulseAudio connection fails at once) and model files of either engine.
//
// The data is sealed here, before timing, through the storage code and the
// keychain the application itself settles on: with no session bus, the file
// store in the scratch data home. A first, untimed start checks that the
// application opens it (the same keychain store, no file skipped as damaged,
// the review history read) before any figure is taken.

#include "Corvale/base/AppDataScope.h"
#include "Corvale/coaching/ProgressFocusStore.h"
#include "Corvale/model/ReviewArchive.h"
#include "Corvale/storage/ConsentStore.h"
#include "Corvale/storage/PersistedWorkdaySession.h"
#include "Corvale/storage/SecureSessionStore.h"
#include "Corvale/testing/RunningCorvale.h"
#include "Corvale/testing/SealedStore.h"
#include "BusyLoops.h"
#include "DayOfTurns.h"
#include "Platform/Clock.h"
#include "Platform/keychain/SystemSecretStore.h"
#include "Platform/testing/ScratchHomes.h"
#include "Platform/testing/BuildFolderPath.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int reviewCount = 200;
constexpr int issuesPerReview = 6;
constexpr int recoverableTurnCount = 300;
constexpr int repetitions = 10;
// A quit with no workday open takes well under a second.
constexpr int quitBoundMs = 5'000;

const QString firstWindowShownPrefix = QStringLiteral("corvale.shell: first window shown ");
const QString appReady = QStringLiteral("corvale.workday: event=app_ready");

// The homes the benchmark and every start of the application share, and an
// environment without a session bus or display; made and put into the
// environment before any thread exists.
class StartupEnvironment {
public:
    StartupEnvironment()
    {
        for (const char* folder : { "home", "runtime" }) {
            std::filesystem::create_directories(homes_.root() / folder);
        }
        std::filesystem::permissions(homes_.root() / "runtime", std::filesystem::perms::owner_all);
        ::setenv("HOME", (homes_.root() / "home").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (homes_.root() / "runtime").c_str(), 1);
        // No session bus at all (none in the scratch runtime folder, none to
        // autolaunch without a display): the keychain settles on its file
        // store at once. An address that leads nowhere would not do: the
        // keychain takes an unreachable bus for a keyring away for a moment,
        // waits for it and then fails.
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::unsetenv("QT_MESSAGE_PATTERN");
        ::unsetenv("CORVALE_APP_INFO");
    }

private:
    const Platform::testing::ScratchHomes homes_;
};

Corvale::CoachingIssue issue(int review, int index)
{
    const auto type
        = Corvale::IssueType::allCases()[static_cast<std::size_t>(review + index) % Corvale::IssueType::count];
    return Corvale::CoachingIssue(Platform::Uuid::random(), type, QString("开门见山，先给结论 %1").arg(index),
        QString("你在回答预算问题时先讲了三分钟背景，直到最后才说出结论 (review %1).").arg(review),
        QString("忙碌的听众会在前三十秒决定是否继续听下去，结论靠后会让对方失去耐心。"),
        "The short answer is yes: we can ship on Friday if QA signs off tonight.",
        QString("先说结论，再补一两个理由。"),
        "so basically what happened was that we, um, kind of looked at the numbers again and", 70 + index,
        QStringList { "Yes, we can ship on Friday.", "My recommendation is option B." });
}

// One review a day, the newest yesterday.
Corvale::ReviewArchive review(int number, Platform::json::Date now)
{
    std::vector<Corvale::CoachingIssue> issues;
    for (int index = 0; index < issuesPerReview; ++index) {
        issues.push_back(issue(number, index));
    }
    const auto favourite = issues[1].id;
    const Corvale::ProgressSnapshot snapshot { 24, 1800, 3.1, 1.4, 2.5, 0.8,
        { Corvale::IssueType::clarity, Corvale::IssueType::grammar } };
    const auto reviewedAt = now - std::chrono::hours(24 * (number + 1));
    return Corvale::ReviewArchive(Platform::Uuid::random(), Platform::Uuid::random(),
        reviewedAt - std::chrono::hours(8), reviewedAt, QString("本地模板分析"), QString("规则初筛 · 本地重排"), 40, 3,
        std::move(issues), {}, { favourite }, 3, snapshot, {}, Corvale::IssueType::clarity);
}

// This morning's workday, checkpointed while capturing an hour ago.
Corvale::PersistedWorkdaySession recoverableSession(Platform::json::Date now)
{
    const auto startedAt = now - std::chrono::hours(4);
    return Corvale::PersistedWorkdaySession(Platform::Uuid::random(), startedAt, now - std::chrono::hours(1),
        Corvale::bench::dayOfTurns(startedAt, recoverableTurnCount), Corvale::PersistedSessionStage::capturing, {});
}

void sealTheData()
{
    auto keychain = std::make_shared<Platform::keychain::SystemSecretStore>();
    Corvale::testing::InstalledKeychain::install(keychain);
    Corvale::ConsentStore(Corvale::AppDataScope::defaults(), Platform::SystemClock::shared()).acceptCurrentVersion();
    // Settings are written behind; the launched application reads the file.
    Corvale::AppDataScope::defaults().synchronize();
    const auto now = Platform::SystemClock::shared().now();
    for (int number = 0; number < reviewCount; ++number) {
        Corvale::testing::sealedStore().saveReview(review(number, now));
    }
    Corvale::testing::sealedStore().save(recoverableSession(now));
    if (!keychain->usesFileFallback()) {
        throw std::runtime_error("the keychain did not settle on its file store");
    }
    if (Corvale::testing::sealedStore().allReviews().size() != reviewCount
        || !Corvale::testing::sealedStore().mostRecentRecoverable()) {
        throw std::runtime_error("the sealed data does not read back");
    }
    Corvale::testing::InstalledKeychain::install(nullptr);
}

// What the application added to its own environment when it restarted
// itself before main(), found by the untimed first start ("NAME=value").
QStringList restartSettings;

// The environment of one start with `loggingRules`, holding the restart's
// settings already when `preset`.
QProcessEnvironment applicationEnvironment(const QString& loggingRules, bool preset)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), loggingRules);
    if (preset) {
        for (const QString& setting : restartSettings) {
            const qsizetype equals = setting.indexOf(QLatin1Char('='));
            environment.insert(setting.left(equals), setting.mid(equals + 1));
        }
    }
    return environment;
}

std::unique_ptr<Corvale::testing::RunningCorvale> startApplication(const QProcessEnvironment& environment)
{
    return std::make_unique<Corvale::testing::RunningCorvale>(
        QString::fromStdString(buildFolderPath(CORVALE_EXECUTABLE).string()), environment);
}

// The entries of the running process `pid`'s environment that it was not
// started with: what it replaced its image with before main() (the kernel
// shows the environment the current image was started with).
QStringList addedToItsEnvironment(qint64 pid, const QProcessEnvironment& given)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    QStringList added;
    for (const QString& entry : QString::fromLocal8Bit(all.data(), static_cast<qsizetype>(all.size()))
                                    .split(QLatin1Char('\0'), Qt::SkipEmptyParts)) {
        const QString name = entry.left(entry.indexOf(QLatin1Char('=')));
        if (given.value(name, QStringLiteral("\x01")) != entry.mid(name.size() + 1)) {
            added.append(entry);
        }
    }
    return added;
}

bool waitForLineStartingWith(Corvale::testing::RunningCorvale& run, const QString& prefix)
{
    return run.waitForLine(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(prefix))).has_value();
}

bool logged(const QStringList& lines, const QString& text)
{
    return std::any_of(lines.cbegin(), lines.cend(), [&text](const QString& line) { return line.contains(text); });
}

// User and system time of process `pid` and all its threads so far, in
// seconds; 0 when it cannot be read.
double cpuSecondsOf(qint64 pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold spaces: count fields after it.
    const std::size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos) {
        return 0;
    }
    std::istringstream fields(line.substr(nameEnd + 1));
    std::string field;
    // utime and stime are fields 14 and 15, the 12th and 13th after the name.
    unsigned long long ticks = 0;
    for (int index = 1; index <= 13 && fields >> field; ++index) {
        if (index >= 12) {
            ticks += std::stoull(field);
        }
    }
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void reportUncleanQuit()
{
    std::fprintf(stderr, "Note: SIGTERM did not end the application within %d ms; it was killed.\n", quitBoundMs);
}

// An untimed start that must find the data as sealed: the keychain on the
// same file store, no file skipped as damaged (as one sealed under another
// key would be), and the review history read (the newest review's next
// focus is adopted into the user defaults). Also warms the caches the timed
// starts find warm on a user's desktop.
std::optional<std::string> problemOpeningTheData()
{
    if (Corvale::ProgressFocusStore(Corvale::AppDataScope::defaults()).load()) {
        return "a next focus was stored before the application ran";
    }
    const QProcessEnvironment environment = applicationEnvironment(QStringLiteral("corvale.*.debug=true"), false);
    const auto run = startApplication(environment);
    const bool ready = waitForLineStartingWith(*run, appReady);
    restartSettings = addedToItsEnvironment(run->processId(), environment);
    const bool quit = run->quit(quitBoundMs);
    const QStringList& lines = run->lines();
    std::fprintf(stderr, "First start, untimed:\n%s\n", qPrintable(lines.join(QLatin1Char('\n'))));
    if (!ready) {
        return "the application did not get ready";
    }
    if (!quit) {
        reportUncleanQuit();
    }
    if (!logged(lines, QStringLiteral("event=keychain_file_fallback"))) {
        return "the application did not use the keychain's file store";
    }
    if (logged(lines, QStringLiteral("skipped damaged file"))) {
        return "the application could not open some of the sealed files";
    }
    if (Corvale::ProgressFocusStore(Corvale::AppDataScope::defaults()).load() != Corvale::IssueType::clarity) {
        return "the application did not read the review history";
    }
    std::fprintf(stderr, "Before main() the application restarted itself with: %s\n",
        restartSettings.isEmpty() ? "nothing (it did not restart)"
                                  : qPrintable(restartSettings.join(QLatin1Char(' '))));
    std::fprintf(stderr,
        "Left out of every start: a display server (offscreen platform), a session bus and keyring (the file "
        "store), a sound server, speech models.\n");
    return std::nullopt;
}

void BM_StartupToFirstWindow(benchmark::State& state)
{
    const int busyLoops = static_cast<int>(state.range(0));
    const bool preset = state.range(1) != 0;
    int uncleanQuits = 0;
    int restarts = 0;
    double cpuSeconds = 0;
    for (auto _ : state) {
        const BusyLoops loops(busyLoops);
        const QProcessEnvironment environment = applicationEnvironment(QStringLiteral("corvale.*.info=true"), preset);
        const auto started = std::chrono::steady_clock::now();
        const auto run = startApplication(environment);
        const bool shown = waitForLineStartingWith(*run, firstWindowShownPrefix);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        if (!shown) {
            state.SkipWithError("the main window was not shown");
            break;
        }
        cpuSeconds += cpuSecondsOf(run->processId());
        restarts += addedToItsEnvironment(run->processId(), environment).isEmpty() ? 0 : 1;
        state.SetIterationTime(elapsed.count());
        if (!run->quit(quitBoundMs)) {
            ++uncleanQuits;
        }
    }
    state.counters["unclean_quits"] = uncleanQuits;
    state.counters["cpu_s"] = benchmark::Counter(cpuSeconds, benchmark::Counter::kAvgIterations);
    state.counters["restarted"] = benchmark::Counter(restarts, benchmark::Counter::kAvgIterations);
    std::string label = busyLoops == 0 ? "quiet" : std::to_string(busyLoops) + " busy loops";
    if (preset) {
        label += restartSettings.isEmpty() ? "; nothing to preset" : "; restart settings preset";
    }
    state.SetLabel(label + "; no display, session bus, sound server or models");
}

double minimum(const std::vector<double>& values)
{
    return *std::min_element(values.begin(), values.end());
}

double maximum(const std::vector<double>& values)
{
    return *std::max_element(values.begin(), values.end());
}

} // namespace

BENCHMARK(BM_StartupToFirstWindow)
    ->ArgNames({ "busy", "preset" })
    ->ArgsProduct({ { 0, 2 }, { 0, 1 } })
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(repetitions)
    ->ComputeStatistics("min", minimum)
    ->ComputeStatistics("max", maximum);

int main(int argc, char** argv)
{
    const StartupEnvironment environment;
    QCoreApplication application(argc, argv);
    try {
        sealTheData();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Preparing the data failed: %s\n", error.what());
        return 1;
    }
    if (const auto problem = problemOpeningTheData()) {
        std::fprintf(stderr, "Not timed: %s.\n", problem->c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
