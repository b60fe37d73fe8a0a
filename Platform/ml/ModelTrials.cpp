/*
 * Starts the model trial server as a separate process and asks it for verdicts over a Unix stream
 * socket. run holds the mutex for the whole exchange. It starts a server when none is running,
 * sends one request, and waits until the trial's wall time plus a grace period. When no verdict
 * comes back, it kills and reaps the server and tries once more with a fresh one. start and stop
 * set and clear server_ and socket_ together, and -1 in both means no server is running.
 */
#include "Platform/ml/ModelTrials.h"

#include "Platform/ml/ModelLoadFailure.h"
#include "Platform/ml/ModelTrialMessages.h"

#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace Platform::ml {

namespace {

// How long a server may take beyond its trial's own time before it counts as
// stuck: starting it loads libtorch.
constexpr std::chrono::seconds kServerGrace { 30 };

// One model thread: a trial measures whether the archive loads, not how
// fast, and every thread more is memory and processor time the limits count.
const char* const kTrialSettings[] = { "CORVALE_ML_THREADS=1", "OMP_NUM_THREADS=1", "OPENBLAS_NUM_THREADS=1" };

// Copies this process's environment, dropping any entry named in kTrialSettings, then appends
// those settings so each appears once with the trial's value. For example, "OMP_NUM_THREADS=8" is
// dropped and "OMP_NUM_THREADS=1" is added.
std::vector<std::string> serverEnvironment()
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        bool replaced = false;
        for (const char* setting : kTrialSettings) {
            // The name keeps its '=', so a variable whose name only begins with a setting's name,
            // such as "OMP_NUM_THREADS_MAX", is kept.
            const std::string_view name(setting, std::string_view(setting).find('=') + 1);
            replaced = replaced || text.starts_with(name);
        }
        if (!replaced) {
            entries.emplace_back(text);
        }
    }
    entries.insert(entries.end(), std::begin(kTrialSettings), std::end(kTrialSettings));
    return entries;
}

// The pointers point into `texts`, which must outlive the returned vector and not change size. The
// closing null is what posix_spawn expects at the end of an environment.
std::vector<char*> pointersTo(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

ModelTrials::ModelTrials(std::filesystem::path program)
    : program_(std::move(program))
{
}

ModelTrials::~ModelTrials()
{
    // Taking the lock waits for a run under way on another thread before the server is killed.
    const std::lock_guard lock(mutex_);
    stop();
}

ModelTrialVerdict ModelTrials::run(const std::filesystem::path& file, const ModelTrialLimits& limits)
{
    const std::lock_guard lock(mutex_);
    // A server that died since the last trial shows up here as a failed send or receive. stop
    // clears it, so the second attempt starts a new one; a second failure raises.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (server_ < 0) {
            start(file);
        }
        if (auto verdict = ask(file, limits)) {
            return *verdict;
        }
        stop();
    }
    ModelLoadFailure::raiseTrialUnavailable(file, "the model trial program " + program_.string() + " gave no verdict");
}

void ModelTrials::start(const std::filesystem::path& file)
{
    int ends[2];
    // SOCK_CLOEXEC keeps both ends out of this program's other children. The dup2 below gives the
    // server a copy without that flag.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        ModelLoadFailure::raiseTrialUnavailable(file, "cannot start its trial load: " + std::string(strerror(errno)));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
    // Nothing else of this program's: a pipe end it kept open would keep
    // another of this program's children from seeing its end.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::vector<std::string> environment = serverEnvironment();
    std::string name = program_.string();
    char* arguments[] = { name.data(), nullptr };
    pid_t server = -1;
    const int error
        = posix_spawn(&server, program_.c_str(), &actions, nullptr, arguments, pointersTo(environment).data());
    posix_spawn_file_actions_destroy(&actions);
    // Only the server may hold its end. If this process kept a copy, a server that died would
    // never show end of stream, and receive would wait for the deadline.
    close(ends[1]);
    if (error != 0) {
        close(ends[0]);
        ModelLoadFailure::raiseTrialUnavailable(
            file, "cannot start the model trial program " + program_.string() + ": " + strerror(error));
    }
    server_ = server;
    socket_ = ends[0];
}

void ModelTrials::stop()
{
    if (server_ < 0) {
        return;
    }
    // The server is killed and then reaped, retrying on EINTR, so no zombie is left behind.
    close(socket_);
    kill(server_, SIGKILL);
    while (waitpid(server_, nullptr, 0) < 0 && errno == EINTR) { }
    server_ = -1;
    socket_ = -1;
}

std::optional<ModelTrialVerdict> ModelTrials::ask(const std::filesystem::path& file, const ModelTrialLimits& limits)
{
    if (!ModelTrialMessages::send(socket_, ModelTrialMessages::encode({ file, limits }))) {
        return std::nullopt;
    }
    // For a 10 s wall time, the deadline is 40 s away. The server stops its own trial at the wall
    // time, and the grace also covers the first request, which waits for the server to start.
    const auto deadline = std::chrono::steady_clock::now() + limits.wallTime + kServerGrace;
    const auto answer = ModelTrialMessages::receive(socket_, deadline);
    if (!answer) {
        return std::nullopt;
    }
    // A verdict that does not decode gives none, which run treats like a server that went away.
    return ModelTrialMessages::decodeVerdict(*answer);
}

} // namespace Platform::ml
