/*
 * Runs a private PulseAudio daemon for tests and drives it with the stock command-line clients.
 * start() makes a 0700 temporary folder, writes default.pa into it, spawns the daemon under
 * setpriv, and polls `pactl info` until it answers. runProgramInChild() then reruns this
 * executable with PULSE_SERVER and the folder variable set, so attached() in that child builds an
 * object with daemon 0 that neither ends the daemon nor removes its folder. Every client (pactl,
 * pacat, parec) is started with posix_spawnp, given a ChildEnvironment and, except for an
 * unbounded benchmark child, a time limit. This process's record streams are found by parsing
 * pactl's text listings.
 */
#include "Platform/qt/testing/PulseAudioServer.h"

#include "Platform/testing/ChildEnvironment.h"
#include "Platform/testing/HangGuard.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <numbers>
#include <sstream>
#include <thread>

namespace Platform::qt {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A command (pactl, pacat, parec), the daemon's start, a group of scenarios:
// a busy machine may take long for each, so each is waited for as long as
// the wait for a hang. A group of scenarios has a quarter more, so that a
// scenario's own wait gives up first and the group's output says what it
// waited for; and still ends within CTest's time-out, so that a hung group
// is reported with what it printed.
constexpr auto scenariosBound = kHangGuard + kHangGuard / 4;
// Names the daemon's folder in the child's environment.
constexpr const char* folderVariable = "CORVALE_TEST_PULSE_FOLDER";

// The pointers point into the strings of `arguments`, so those strings must outlive the result and
// stay unchanged. The final null is the terminator posix_spawnp needs.
std::vector<char*> argvOf(std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    return argv;
}

// Waits for `child` until `deadline`; true when it ended, with its status.
bool reaped(pid_t child, Clock::time_point deadline, int& status)
{
    while (true) {
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        // An error other than EINTR (for example a child already reaped) also counts as ended, so
        // the caller does not sit out the whole deadline for it.
        if (ended == child || (ended < 0 && errno != EINTR)) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        // waitpid has no timeout of its own, so the deadline is kept by polling every 10 ms.
        std::this_thread::sleep_for(10ms);
    }
}

// A default Ran is a failure with no output; it is returned when no pipe can be made.
struct Ran {
    bool succeeded = false; // exited with 0 within the bound
    std::string output; // standard output and error
};

// Runs `arguments` with `variables` ("NAME=value") added to this process's
// environment and its input from `input` (none: /dev/null). A child still
// running after `bound` is killed; without one it runs to its end.
Ran runBounded(std::vector<std::string> arguments, const std::vector<std::string>& variables,
    const std::filesystem::path& input, std::optional<Clock::duration> bound)
{
    Platform::testing::ChildEnvironment environment(variables);
    int output[2];
    // O_CLOEXEC keeps both ends out of the child; the dup2 copies onto descriptors 1 and 2 lose
    // that flag, so only those stay open in it.
    if (::pipe2(output, O_CLOEXEC) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    ::posix_spawn_file_actions_adddup2(&actions, output[1], 2);
    // `arguments` is taken by value, so argv's pointers stay valid until posix_spawnp has used
    // them.
    const std::vector<char*> argv = argvOf(arguments);
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environment.envp());
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    if (spawned != 0) {
        ::close(output[0]);
        return { false, arguments[0] + " cannot be started" };
    }
    const std::optional<Clock::time_point> deadline
        = bound ? std::optional<Clock::time_point>(Clock::now() + *bound) : std::nullopt;
    std::string text;
    // End of file arrives only once every writer has closed, which is why the parent closed its
    // own write end right after spawning.
    bool closed = false;
    while (!closed && (!deadline || Clock::now() < *deadline)) {
        pollfd readable { output[0], POLLIN, 0 };
        // The added millisecond keeps truncation from giving a zero timeout, which would spin:
        // with 0.4 ms left the wait is 0 + 1 = 1 ms. With no deadline, poll blocks (-1).
        const int wait = deadline
            ? static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count() + 1)
            : -1;
        // A timeout or an interrupted poll goes back to the loop test, which ends the loop once
        // the deadline has passed.
        if (::poll(&readable, 1, wait) <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t count = ::read(output[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // A read of 0 (end of file) or a failure other than EINTR ends the reading.
        closed = count <= 0;
        if (count > 0) {
            text.append(buffer, static_cast<std::size_t>(count));
        }
    }
    ::close(output[0]);
    int status = 0;
    // Its output closes as it ends: one still open at the deadline is taken
    // for hung.
    if (!closed || !reaped(child, Clock::now() + kHangGuard, status)) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return { false, text + "\n(killed after the time limit)" };
    }
    // Success needs a normal exit with code 0; a child ended by a signal counts as failed.
    return { WIFEXITED(status) && WEXITSTATUS(status) == 0, text };
}

// Ends a daemon this process started (nothing for 0 or -1): politely, then
// for certain.
void endDaemon(pid_t daemon)
{
    // 0 stands for a daemon owned by the parent process, or for no revived daemon; -1 for one that
    // ended or never started.
    if (daemon <= 0) {
        return;
    }
    ::kill(daemon, SIGTERM);
    int status = 0;
    // SIGTERM gets 5 s before SIGKILL.
    if (!reaped(daemon, Clock::now() + 5s, status)) {
        ::kill(daemon, SIGKILL);
        ::waitpid(daemon, &status, 0);
    }
}

// Used for daemon.log; a missing file reads as empty.
std::string readAll(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The value after "<key>: " or "<key> = " on the line of `block` that holds
// the key; empty when there is none.
std::string valueOf(const std::string& block, const std::string& key)
{
    // The key is searched for anywhere in the block and includes its separator. With key
    // "application.process.id = " and the line `application.process.id = "1234"`, the value is
    // `"1234"`, and removing the quotes leaves 1234.
    const std::size_t at = block.find(key);
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t start = at + key.size();
    // On a last line without a newline, find gives npos and substr takes only what remains up to
    // the end.
    std::string value = block.substr(start, block.find('\n', start) - start);
    std::erase(value, '"');
    return value;
}

} // namespace

std::optional<bool> PulseAudioServer::runProgramInChild(
    const std::vector<std::string>& arguments, std::string& output, ChildBound bound)
{
    // This object owns the daemon; it ends the daemon and removes its folder when it goes out of
    // scope after the child has finished.
    const std::unique_ptr<PulseAudioServer> server = start(output);
    if (!server) {
        return std::nullopt;
    }
    // Ends with this program, whatever ends it.
    std::vector<std::string> command { "setpriv", "--pdeathsig", "KILL", "--",
        std::filesystem::read_symlink("/proc/self/exe").string() };
    command.insert(command.end(), arguments.begin(), arguments.end());
    // The child inherits the address for its clients and the folder for attached(); its standard
    // input is /dev/null.
    const Ran child = runBounded(std::move(command),
        { "PULSE_SERVER=" + server->address(), std::string(folderVariable) + "=" + server->folder_.string() }, {},
        bound == ChildBound::testScenarios ? std::optional<Clock::duration>(scenariosBound) : std::nullopt);
    output = child.output;
    return child.succeeded;
}

void PulseAudioServer::runTestsInChild(const std::string& filter)
{
    std::string output;
    // The filter is expected to name disabled tests, which the parent skips and the child runs
    // here.
    const std::optional<bool> succeeded
        = runProgramInChild({ "--gtest_also_run_disabled_tests", "--gtest_filter=" + filter }, output);
    if (!succeeded) {
        GTEST_SKIP() << output;
    }
    EXPECT_TRUE(*succeeded) << output;
    // Without any "[       OK ]" line the filter matched no test, and a passing exit alone would
    // hide that.
    EXPECT_NE(output.find("[       OK ]"), std::string::npos) << "no test ran: " << output;
    // A test skipped in the child fails here, so it cannot pass unnoticed.
    EXPECT_EQ(output.find("[  SKIPPED ]"), std::string::npos) << output;
}

std::unique_ptr<PulseAudioServer> PulseAudioServer::attached(std::string& whyNot)
{
    const char* folder = std::getenv(folderVariable);
    if (folder == nullptr) {
        whyNot = "runs only in the child process of PulseAudioServer::runTestsInChild";
        return nullptr;
    }
    // Daemon 0 marks the daemon and folder as the parent's: the destructor leaves both alone.
    return std::unique_ptr<PulseAudioServer>(new PulseAudioServer(folder, 0));
}

std::unique_ptr<PulseAudioServer> PulseAudioServer::start(std::string& whyNot)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "corvale-pulse-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so `pattern` becomes the created folder's path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        whyNot = "no folder for the PulseAudio daemon";
        return nullptr;
    }
    const std::filesystem::path folder = pattern;
    // "run" becomes the daemon's XDG_RUNTIME_DIR and "home" its HOME (see spawnDaemon).
    for (const char* name : { "run", "home" }) {
        std::filesystem::create_directories(folder / name);
        ::chmod((folder / name).c_str(), 0700);
    }
    ::chmod(folder.c_str(), 0700);
    writeConfiguration(folder, {});
    const pid_t daemon = spawnDaemon(folder);
    // No object owns the folder yet, so it is removed here.
    if (daemon < 0) {
        whyNot = "the PulseAudio daemon cannot be started (scripts/install-deps installs pulseaudio)";
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        return nullptr;
    }
    auto server = std::unique_ptr<PulseAudioServer>(new PulseAudioServer(folder, daemon));
    // answers() polls pactl until the daemon responds; on failure `whyNot` holds the daemon log,
    // and the object is destroyed on return, which removes the folder.
    if (!server->answers(daemon, whyNot)) {
        server->daemon_ = -1;
        return nullptr;
    }
    return server;
}

void PulseAudioServer::writeConfiguration(
    const std::filesystem::path& folder, const std::vector<std::string>& extraLines)
{
    // Anonymous access: the daemon's cookie lives in its private home.
    std::ofstream config(folder / "default.pa");
    // The socket path is the one address() returns; because restart() reuses the folder, a
    // restarted daemon listens at the same address.
    config << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << (folder / "native").string() << "\n"
           << "load-module module-null-sink sink_name=" << sinkName
           << " sink_properties='device.description=\"Speakers\"'\n"
           << "set-default-sink " << sinkName << "\n";
    // Extra lines follow the sink set-up, so they run after the sink exists.
    for (const auto& line : extraLines) {
        config << line << "\n";
    }
}

pid_t PulseAudioServer::spawnDaemon(const std::filesystem::path& folder)
{
    Platform::testing::ChildEnvironment environment(
        { "XDG_RUNTIME_DIR=" + (folder / "run").string(), "HOME=" + (folder / "home").string() });
    // Standard output goes to daemon.log and standard error is duplicated onto it; with
    // --log-target=stderr the daemon's log lands there for answers() to report.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(
        &actions, 1, (folder / "daemon.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // As root the daemon only warns that it is meant for a user session.
    // It ends with the thread that starts it (every caller's main thread),
    // so a program that crashed leaves no daemon behind, and one that
    // measures for long keeps it.
    std::vector<std::string> arguments { "setpriv", "--pdeathsig", "TERM", "--", "pulseaudio", "--daemonize=no",
        "--exit-idle-time=-1", "-n", "--file=" + (folder / "default.pa").string(), "--use-pid-file=no", "--realtime=no",
        "--high-priority=no", "--log-target=stderr" };
    const std::vector<char*> argv = argvOf(arguments);
    pid_t daemon = 0;
    const int spawned = ::posix_spawnp(&daemon, argv[0], &actions, nullptr, argv.data(), environment.envp());
    ::posix_spawn_file_actions_destroy(&actions);
    // -1 only when setpriv cannot be spawned; a pulseaudio that cannot run makes the child end,
    // which answers() detects.
    return spawned == 0 ? daemon : -1;
}

bool PulseAudioServer::answers(pid_t daemon, std::string& whyNot) const
{
    const auto deadline = Clock::now() + kHangGuard;
    // `pactl info` succeeds only once the daemon accepts clients on the socket.
    while (!pactl({ "info" })) {
        int status = 0;
        // WNOHANG also reaps a daemon that already ended, so its start-up failure is reported at
        // once instead of at the deadline.
        if (::waitpid(daemon, &status, WNOHANG) == daemon) {
            whyNot = "the PulseAudio daemon ended at start: " + readAll(folder_ / "daemon.log");
            return false;
        }
        if (Clock::now() > deadline) {
            whyNot = "the PulseAudio daemon did not answer within " + std::to_string(kHangGuard.count())
                + " s: " + readAll(folder_ / "daemon.log");
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

bool PulseAudioServer::restart(const std::vector<std::string>& startupLines, std::string& whyNot)
{
    writeConfiguration(folder_, startupLines);
    // daemon_ is kept, so the destructor ends both daemons; the folder, and so the address, stays
    // the same.
    revived_ = spawnDaemon(folder_);
    if (revived_ < 0) {
        whyNot = "the PulseAudio daemon cannot be started again";
        return false;
    }
    return answers(revived_, whyNot);
}

std::vector<std::string> PulseAudioServer::pipeSourceModule(
    const std::string& name, const std::string& description) const
{
    // loadPipeSource() and pipeSourceStartupLine() share these arguments, so both load the same
    // source. The format (s16le, mono, sampleRate) matches what PipeSourceFeed writes.
    return { "module-pipe-source", "source_name=" + name, "file=" + pipeOf(name).string(), "format=s16le",
        "rate=" + std::to_string(sampleRate), "channels=1",
        "source_properties='device.description=\"" + description + "\"'" };
}

std::string PulseAudioServer::pipeSourceStartupLine(const std::string& name, const std::string& description) const
{
    // For example: "load-module module-pipe-source source_name=mic file=<folder>/mic.fifo
    // format=s16le rate=16000 channels=1 source_properties=...".
    std::string line = "load-module";
    for (const auto& argument : pipeSourceModule(name, description)) {
        line += " " + argument;
    }
    return line;
}

PulseAudioServer::PulseAudioServer(std::filesystem::path folder, pid_t daemon)
    : folder_(std::move(folder))
    , daemon_(daemon)
{
}

PulseAudioServer::~PulseAudioServer()
{
    // A restarted daemon is ended in every case, even in an attached child; for 0 this does
    // nothing.
    endDaemon(revived_);
    // Attached objects stop here: the parent ends the daemon and removes the folder.
    if (daemon_ == 0) {
        return;
    }
    endDaemon(daemon_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string PulseAudioServer::address() const
{
    return "unix:" + (folder_ / "native").string();
}

std::optional<std::string> PulseAudioServer::pactl(const std::vector<std::string>& arguments) const
{
    std::vector<std::string> command { "pactl" };
    command.insert(command.end(), arguments.begin(), arguments.end());
    // Each call is its own pactl process limited to kHangGuard; standard error is part of the
    // returned output.
    Ran ran = runBounded(std::move(command), { "PULSE_SERVER=" + address() }, {}, kHangGuard);
    if (!ran.succeeded) {
        return std::nullopt;
    }
    return std::move(ran.output);
}

std::optional<int> PulseAudioServer::loadPipeSource(const std::string& name, const std::string& description) const
{
    std::vector<std::string> arguments { "load-module" };
    std::ranges::copy(pipeSourceModule(name, description), std::back_inserter(arguments));
    const auto index = pactl(arguments);
    if (!index) {
        return std::nullopt;
    }
    // pactl prints the new module's index; std::stoi reads the leading number and stops at the
    // newline, and throws if none is there.
    return std::stoi(*index);
}

bool PulseAudioServer::unloadModule(int module) const
{
    return pactl({ "unload-module", std::to_string(module) }).has_value();
}

bool PulseAudioServer::setDefaultSource(const std::string& name) const
{
    return pactl({ "set-default-source", name }).has_value();
}

std::filesystem::path PulseAudioServer::pipeOf(const std::string& name) const
{
    // pipeSourceModule() passes this path as the module's file, so a PipeSourceFeed opened on it
    // writes what the source reads.
    return folder_ / (name + ".fifo");
}

namespace {

// This program's record streams: each one's index and the index of the
// source it captures from.
std::vector<std::pair<std::string, std::string>> ownRecordStreams(const std::string& listing)
{
    const std::string processID = std::to_string(::getpid());
    std::vector<std::pair<std::string, std::string>> streams;
    const std::string marker = "Source Output #";
    // Each block runs from one "Source Output #" to the next; the last one runs to the end,
    // because substr clamps npos.
    for (std::size_t at = listing.find(marker); at != std::string::npos;) {
        const std::size_t next = listing.find(marker, at + marker.size());
        const std::string block = listing.substr(at, next - at);
        // Only streams whose application.process.id is this process are kept; for "Source Output
        // #3", valueOf with the marker as key gives "3".
        if (valueOf(block, "application.process.id = ") == processID) {
            streams.emplace_back(valueOf(block, marker), valueOf(block, "\tSource: "));
        }
        at = next;
    }
    return streams;
}

} // namespace

std::vector<std::string> PulseAudioServer::recordingSources() const
{
    const auto outputs = pactl({ "list", "source-outputs" });
    const auto sources = pactl({ "list", "short", "sources" });
    if (!outputs || !sources) {
        return {};
    }
    std::map<std::string, std::string> names;
    std::istringstream lines(*sources);
    // Each short listing line begins "<index> <name>"; getline discards the rest of the line.
    for (std::string index, name, rest; lines >> index >> name && std::getline(lines, rest);) {
        names[index] = name;
    }
    std::vector<std::string> recording;
    for (const auto& [stream, source] : ownRecordStreams(*outputs)) {
        // A source index missing from the listing is reported as "#<index>".
        recording.push_back(names.contains(source) ? names[source] : "#" + source);
    }
    return recording;
}

bool PulseAudioServer::moveRecordStreamsTo(const std::string& name) const
{
    const auto outputs = pactl({ "list", "source-outputs" });
    if (!outputs) {
        return false;
    }
    const auto streams = ownRecordStreams(*outputs);
    // False when this process has no record stream; all_of stops at the first failed move, leaving
    // the streams after it where they were.
    return !streams.empty() && std::ranges::all_of(streams, [&](const auto& stream) {
        return pactl({ "move-source-output", stream.first, name }).has_value();
    });
}

bool PulseAudioServer::play(const std::vector<std::int16_t>& samples) const
{
    static int played = 0;
    // The static counter gives each call its own file name in the folder.
    const std::filesystem::path file = folder_ / ("played-" + std::to_string(++played) + ".raw");
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()),
            static_cast<std::streamsize>(samples.size() * sizeof(std::int16_t)));
    // For example, 16000 samples give 16000 × 1000 / 16000 = 1000 ms; pacat may take that long
    // plus kHangGuard.
    const auto length = std::chrono::milliseconds(samples.size() * 1000 / sampleRate);
    const bool done = runBounded({ "pacat", "--playback", "--device=" + std::string(sinkName), "--raw",
                                     "--format=s16le", "--rate=" + std::to_string(sampleRate), "--channels=1" },
        { "PULSE_SERVER=" + address() }, file, length + kHangGuard)
                          .succeeded;
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    return done;
}

std::optional<std::vector<std::int16_t>> PulseAudioServer::recordSpeakers(const std::function<void()>& during) const
{
    static int recorded = 0;
    const std::filesystem::path file = folder_ / ("recorded-" + std::to_string(++recorded) + ".raw");
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> arguments { "parec", "--device=" + std::string(sinkMonitorName), "--raw", "--format=s16le",
        "--rate=" + std::to_string(sampleRate), "--channels=1", "--latency-msec=20" };
    const std::vector<char*> argv = argvOf(arguments);
    Platform::testing::ChildEnvironment environment({ "PULSE_SERVER=" + address() });
    pid_t recorder = 0;
    const int spawned = ::posix_spawnp(&recorder, argv[0], &actions, nullptr, argv.data(), environment.envp());
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return std::nullopt;
    }
    // The sound played before parec's stream is connected would be lost.
    const auto deadline = Clock::now() + kHangGuard;
    bool recording = false;
    while (!recording && Clock::now() < deadline) {
        // Any record stream on the daemon counts, not only parec's.
        const auto outputs = pactl({ "list", "short", "source-outputs" });
        recording = outputs && !outputs->empty();
        if (!recording) {
            std::this_thread::sleep_for(20ms);
        }
    }
    if (recording) {
        during();
    }
    ::kill(recorder, SIGINT);
    int status = 0;
    if (!reaped(recorder, Clock::now() + kHangGuard, status)) {
        ::kill(recorder, SIGKILL);
        ::waitpid(recorder, &status, 0);
    }
    std::ifstream stream(file, std::ios::binary);
    std::vector<std::int16_t> samples;
    // Only whole 2-byte samples are read; a trailing odd byte is dropped.
    for (std::int16_t sample = 0; stream.read(reinterpret_cast<char*>(&sample), sizeof sample);) {
        samples.push_back(sample);
    }
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    // The file is removed even when nothing was recorded.
    if (!recording) {
        return std::nullopt;
    }
    return samples;
}

std::vector<std::int16_t> PulseAudioServer::tone(double hertz, double seconds)
{
    // The count is truncated: 1.0 s gives 16000 samples. Sample n is
    // 16000·sin(2π·hertz·n/sampleRate), so n = 0 is always 0.
    std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * sampleRate));
    for (std::size_t n = 0; n < samples.size(); ++n) {
        samples[n] = static_cast<std::int16_t>(
            16'000 * std::sin(2 * std::numbers::pi * hertz * static_cast<double>(n) / sampleRate));
    }
    return samples;
}

} // namespace Platform::qt
