// How long the GUI thread goes without turning while the application does
// what used to block it on the disk or the keychain (goal: under 5 ms above
// the meter's floor, the timer's own 1 ms included):
// - an ownership refresh, as at launch, on every activation and sign-in
//   change, against a keychain that takes 200 ms per lookup (a desktop
//   keyring busy or retrying); the owner file is read and decided on the
//   storage executor and the decision published back;
// - a burst of 20 settings writes, as one cloud-consent answer, a feedback
//   round or a settings reset makes; the values change in memory at once and
//   the suite's file is written behind;
// - a diagnostics export over a full log (two files of 128 KiB) whose first
//   event of the day prunes it, as the first export of a morning does: the
//   log's writer prunes (a rewrite and a sync) and the report is read and
//   written on the storage executor.
// Counters (see StallFigures): "longest_stall_ms", the longest gap between
// two ticks of a 1 ms timer on the GUI thread over the whole operation;
// "floor_ms", the longest gap of an idle event loop ticking beside it over
// the same time, what the machine's scheduling alone costs; "above_floor_ms",
// the stall the operation itself caused, to which the goal applies;
// "gui_thread_ms", the longest time the GUI thread's own call took;
// "goal_ms", the 5 ms goal. Both loops run at real-time priority where the
// system allows it (the label says). The settings row also reports
// "written_at_once_ms": the same burst with every write waited for (each a
// write and an fsync), as the GUI thread would have spent it, measured off
// the GUI thread. The export row also reports "export_ms": the time from
// the click to the outcome, what the GUI thread spent when it did all of
// it itself. A first row measures the same over an idle event loop.

#include "Corvale/base/AppExecutors.h"
#include "Corvale/base/Diagnostics.h"
#include "Corvale/storage/LocalDataAccessStatus.h"
#include "Corvale/storage/LocalDataOwnershipModel.h"
#include "Corvale/storage/SecureSessionStore.h"
#include "Corvale/testing/FakeAccountModel.h"
#include "Corvale/testing/InMemorySecretStoreFixture.h"
#include "Corvale/testing/SealedStore.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"
#include "DelayingSecretStore.h"
#include "GuiStallMeter.h"
#include "StallFigures.h"
#include "Platform/Defaults.h"
#include "Platform/qt/RunOffThread.h"
#include "Platform/qt/SavePanel.h"
#include "Platform/qt/WaitFor.h"
#include "RunOnGuiThread.h"

#include <benchmark/benchmark.h>

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr std::chrono::milliseconds busyKeychainLookup { 200 };
constexpr std::chrono::milliseconds runLimit { 60'000 };
constexpr double goalMilliseconds = 5;
constexpr int burstLength = 20;

// The GUI thread's share and the whole stall of one operation: `start` runs
// on the GUI thread and hands back what to wait for with the event loop
// running.
struct StallRecord {
    Corvale::bench::StallFigures stalls;
    Milliseconds longestCall { 0 };

    void measure(benchmark::State& state, const std::function<QCoro::Task<>()>& start)
    {
        const Corvale::bench::GuiStallMeter meter;
        const auto called = std::chrono::steady_clock::now();
        QCoro::Task<> rest = start();
        longestCall = std::max<Milliseconds>(longestCall, std::chrono::steady_clock::now() - called);
        Platform::qt::waitFor(std::move(rest), runLimit);
        state.PauseTiming();
        Platform::qt::waitFor(Corvale::bench::lastTick(), runLimit);
        stalls.add(meter);
        state.ResumeTiming();
    }

    void report(benchmark::State& state) const
    {
        stalls.report(state);
        state.counters["gui_thread_ms"] = longestCall.count();
        state.counters["goal_ms"] = goalMilliseconds;
    }
};

void BM_OwnershipRefreshAgainstABusyKeychain(benchmark::State& state)
{
    const Corvale::TemporaryDataHomeFixture home;
    const Corvale::InMemorySecretStoreFixture keychain;
    const Corvale::bench::DelayedKeychain delayed(busyKeychainLookup);
    {
        Corvale::AppExecutors executors;
        Corvale::testing::sealedStore().claimLocalOwner(QStringLiteral("production_A"));
        const Corvale::FakeAccountModel account = Corvale::FakeAccountModel::signedInAs(QStringLiteral("A"));
        const Platform::Defaults suite("com.corvale.app.production");
        Corvale::LocalDataOwnershipModel ownership(Corvale::testing::sealedStore(),
            { Corvale::CoachingPolicyStore(suite, Platform::SystemClock::shared()),
                Corvale::ProgressFocusStore(suite) },
            executors.storage);
        StallRecord record;
        for (auto _ : state) {
            record.measure(state, [&] { return ownership.refresh(account); });
        }
        if (ownership.status() != Corvale::LocalDataAccessStatus::allowed) {
            state.SkipWithError("The owner was not recognised.");
        }
        record.report(state);
        executors.shutdown();
    }
}

// The keys a busy settings moment touches: consent, feedback, focus, the
// clean-up list, the sync switch, the engine and the review limits.
void writeSetting(Platform::Defaults& defaults, int index)
{
    static const char* const keys[] = { "consent.cloud.version", "consent.cloud.allowed", "consent.cloud.updatedAt",
        "consent.cloud.appVersion", "coachingPolicy.v1", "progress.nextFocus.v1", "closedAccountLocalCleanup",
        "reviewSyncEnabled.A", "transcriptionEngine.v1", "reviewVisibleCards.v1" };
    const std::string key = keys[index % std::size(keys)];
    defaults.set(key + "#" + std::to_string(index), key);
}

// The burst on the GUI thread; the task waits, off the GUI thread, until the
// file holds it.
QCoro::Task<> startBurstOfSettingsWrites(Platform::Defaults& defaults, Platform::qt::Executor& elsewhere)
{
    for (int i = 0; i < burstLength; ++i) {
        writeSetting(defaults, i);
    }
    return Platform::qt::runOffThread(elsewhere, [defaults]() mutable { defaults.synchronize(); });
}

void BM_BurstOf20SettingsWrites(benchmark::State& state)
{
    const Corvale::TemporaryDataHomeFixture home;
    Corvale::AppExecutors executors;
    Platform::Defaults defaults("com.corvale.app.production");
    StallRecord record;
    for (auto _ : state) {
        record.measure(state, [&] { return startBurstOfSettingsWrites(defaults, executors.io); });
    }
    const Milliseconds writtenAtOnce
        = Platform::qt::waitFor(Platform::qt::runOffThread(executors.io,
                                    [defaults]() mutable {
                                        const auto started = std::chrono::steady_clock::now();
                                        for (int i = 0; i < burstLength; ++i) {
                                            writeSetting(defaults, i);
                                            defaults.synchronize();
                                        }
                                        return Milliseconds(std::chrono::steady_clock::now() - started);
                                    }),
            runLimit);
    record.report(state);
    state.counters["written_at_once_ms"] = writtenAtOnce.count();
    executors.shutdown();
}

// Answers every export with the same file, as a user who confirms the
// proposed name does.
class ChosenFile final : public Platform::qt::SavePanel {
public:
    explicit ChosenFile(QString path)
        : path_(std::move(path))
    {
    }
    std::optional<QString> runModal(const QStringList&, const QString&) override { return path_; }

private:
    QString path_;
};

// Two full log files whose oldest quarter is 8 days old, so the day's first
// event prunes both.
void fillDiagnosticLog(const std::filesystem::path& folder, std::chrono::system_clock::time_point now)
{
    std::filesystem::create_directories(folder);
    for (const char* name : { "events.previous.log", "events.log" }) {
        std::ofstream file(folder / name, std::ios::trunc);
        std::int64_t bytes = 0;
        for (int line = 0; bytes < Corvale::DiagnosticLogStore::maximumFileBytes - 64; ++line) {
            const auto at = line < 800 ? now - std::chrono::days(8) : now - std::chrono::hours(1);
            const std::string text = Corvale::DiagnosticLogStore::timestamp(at).toStdString() + " review_task_"
                + std::to_string(line) + "_running\n";
            file << text;
            bytes += static_cast<std::int64_t>(text.size());
        }
    }
}

// Notes in `longest` how long the export took from the click to its outcome.
QCoro::Task<> expectWritten(
    QCoro::Task<std::optional<bool>> exporting, std::chrono::steady_clock::time_point clicked, Milliseconds* longest)
{
    const std::optional<bool> written = co_await std::move(exporting);
    *longest = std::max<Milliseconds>(*longest, std::chrono::steady_clock::now() - clicked);
    if (written != std::optional<bool>(true)) {
        throw std::runtime_error("The report was not written.");
    }
}

// The click: an event and the export, as the settings' button makes them.
QCoro::Task<> startExport(Platform::qt::SavePanel& panel, Milliseconds* longest)
{
    const auto clicked = std::chrono::steady_clock::now();
    Corvale::Diagnostics::record(QStringLiteral("capture_started"));
    return expectWritten(Corvale::Diagnostics::exportWithSavePanel(panel), clicked, longest);
}

void BM_DiagnosticsExportOverAFullLog(benchmark::State& state)
{
    const Corvale::TemporaryDataHomeFixture home;
    Corvale::AppExecutors executors;
    ChosenFile panel(QString::fromStdString((home.dataHome() / "corvale-diagnostics.txt").string()));
    // The first event of a process compiles the code rule and sets up the
    // log categories, which the application has done long before an export.
    Milliseconds warmUp { 0 };
    Corvale::Diagnostics::Services warmServices = Corvale::Diagnostics::defaultServices();
    warmServices.storage = &executors.storage;
    Corvale::Diagnostics::setServices(warmServices);
    Platform::qt::waitFor(startExport(panel, &warmUp), runLimit);
    StallRecord record;
    Milliseconds exportTime { 0 };
    for (auto _ : state) {
        state.PauseTiming();
        fillDiagnosticLog(Corvale::Diagnostics::storeDirectory(), std::chrono::system_clock::now());
        // A new store, as at a launch: its first event prunes.
        Corvale::Diagnostics::Services services = Corvale::Diagnostics::defaultServices();
        services.storage = &executors.storage;
        Corvale::Diagnostics::setServices(services);
        state.ResumeTiming();
        record.measure(state, [&] { return startExport(panel, &exportTime); });
    }
    record.report(state);
    state.counters["export_ms"] = exportTime.count();
    Corvale::Diagnostics::setServices(std::nullopt);
    executors.shutdown();
}

// The meter over 200 ms in which the GUI thread has nothing to do: both
// loops idle, so "above_floor_ms" shows how far two idle loops differ.
void BM_IdleEventLoop(benchmark::State& state)
{
    StallRecord record;
    for (auto _ : state) {
        record.measure(state, [] { return QCoro::sleepFor(busyKeychainLookup); });
    }
    record.report(state);
}

} // namespace

BENCHMARK(BM_IdleEventLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_OwnershipRefreshAgainstABusyKeychain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_BurstOf20SettingsWrites)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_DiagnosticsExportOverAFullLog)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The GUI thread is this one: timers and coroutines need an application
// object on it.
int main(int argc, char** argv)
{
    return Corvale::bench::runOnGuiThread(argc, argv);
}
