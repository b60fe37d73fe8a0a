/*
 * Keeps one model server process and a socket to it, and asks the server over that socket to start
 * each model's process. start() spawns the server on demand with posix_spawn, its socket end as
 * standard input. ask() then builds the model's stream channels and transfer areas, sends the
 * server their far ends with the encoded start request, and waits for a "started <pid>" answer
 * carrying one descriptor. mutex_ serialises everything that touches the server and socket.
 * timesMutex_ separately guards the processor-time bookkeeping that start() seeds and
 * processorSeconds() and forget() update.
 */
#include "Platform/ml/ModelServerConnection.h"

#include "Platform/ml/ModelLoadFailure.h"
#include "Platform/ml/ServerMessages.h"

#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <ctime>
#include <string>
#include <string_view>

extern char** environ;

namespace Platform::ml {

namespace {

const char* const kServerProgram = "corvale-model-server";

// How long the server may take to answer: starting it loads libtorch, and a
// start is a fork.
constexpr std::chrono::seconds kServerGrace { 60 };

// Resolves the running executable through /proc/self/exe; if the link cannot be read, `self` is
// empty and the result is the bare name.
std::filesystem::path besideThisProgram(const char* name)
{
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return self.parent_path() / name;
}

void closeEach(const std::vector<int>& descriptors)
{
    for (const int descriptor : descriptors) {
        close(descriptor);
    }
}

// The server's environment: this program's, with the stack of OpenMP's
// threads that every model's process counts (see ModelHost), and its
// libraries' functions bound as it starts. Bound lazily, each model's process
// looked up again every function it called first, the server's not yet:
// among the server's some 290 libraries, a third of a small model's load.
std::vector<std::string> serverEnvironment()
{
    std::vector<std::string> entries;
    // Existing entries for the three variables are dropped, so the values appended below are the
    // only ones the server sees.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (!text.starts_with("OMP_STACKSIZE=") && !text.starts_with("GOMP_STACKSIZE=")
            && !text.starts_with("LD_BIND_NOW=")) {
            entries.emplace_back(text);
        }
    }
    // The size is written in KiB with a K suffix: 8192 would give "OMP_STACKSIZE=8192K".
    entries.push_back("OMP_STACKSIZE=" + std::to_string(ModelHostStart::openMpStackKiB) + "K");
    entries.push_back("LD_BIND_NOW=1");
    return entries;
}

// Pointers into the strings' own buffers, ending in the null that posix_spawn requires; `texts`
// must outlive the pointers and must not be resized while they are used.
std::vector<char*> pointersTo(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Accepts only "started " followed by a positive decimal pid and nothing more: "started 4321"
// gives 4321, while "started 0", "started 12x" or any other text gives none.
std::optional<pid_t> startedProcess(const std::string& text)
{
    const std::string word = "started ";
    if (text.rfind(word, 0) != 0) {
        return std::nullopt;
    }
    pid_t pid = 0;
    const char* last = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data() + word.size(), last, pid);
    return error == std::errc() && stop == last && pid > 0 ? std::optional(pid) : std::nullopt;
}

} // namespace

std::optional<double> ModelServerConnection::processorSecondsOf(pid_t pid)
{
    clockid_t clock {};
    timespec time {};
    // Fails once the process is gone or its clock cannot be read; callers then keep the last value
    // they had.
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &time) != 0) {
        return std::nullopt;
    }
    // For example, 3 s and 250000000 ns give 3.25 seconds.
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

ModelServerConnection& ModelServerConnection::shared()
{
    // Allocated and never deleted, so its destructor never runs and the object outlives static
    // destruction.
    static ModelServerConnection* const server = new ModelServerConnection(besideThisProgram(kServerProgram));
    return *server;
}

ModelServerConnection::ModelServerConnection(std::filesystem::path program)
    : program_(std::move(program))
{
}

ModelServerConnection::~ModelServerConnection()
{
    const std::lock_guard lock(mutex_);
    stopServer();
}

ModelServerConnection::Started ModelServerConnection::start(const ModelHostStart& start)
{
    const std::lock_guard lock(mutex_);
    // Two attempts: when asking fails (no server, a send failure or no answer within the grace),
    // the server is killed and a fresh one gets the second try. A refusal that ask() throws is not
    // retried.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (server_ < 0) {
            startServer(start.file);
        }
        if (auto started = ask(start)) {
            lastProcess_ = started->pid;
            const std::lock_guard times(timesMutex_);
            // Seeded with 0 s so that processorSeconds reads this pid's clock until forget moves
            // its time to endedSeconds_.
            runningSeconds_.emplace(started->pid, 0.0);
            return std::move(*started);
        }
        stopServer();
    }
    ModelLoadFailure::raiseServerUnavailable(
        start.file, "the model server program " + program_.string() + " started no process for it");
}

std::optional<ModelHostEnd> ModelServerConnection::endOf(pid_t pid)
{
    const std::lock_guard lock(mutex_);
    // A failed send leaves the server running; only a missing answer stops it.
    if (server_ < 0 || !ServerMessages::send(socket_, "end " + std::to_string(pid))) {
        return std::nullopt;
    }
    const auto answer = ServerMessages::receive(socket_, std::chrono::steady_clock::now() + kServerGrace);
    if (!answer) {
        stopServer();
        return std::nullopt;
    }
    // Descriptors that come with the answer are closed; only the text is decoded.
    closeEach(answer->descriptors);
    return ModelHostEnd::decode(answer->text);
}

pid_t ModelServerConnection::serverProcess()
{
    const std::lock_guard lock(mutex_);
    return server_;
}

pid_t ModelServerConnection::lastProcess()
{
    const std::lock_guard lock(mutex_);
    return lastProcess_;
}

double ModelServerConnection::processorSeconds()
{
    const std::lock_guard lock(timesMutex_);
    double total = endedSeconds_;
    // Each call stores the fresh reading; a process whose clock cannot be read keeps its last
    // value, so time already counted is not lost.
    for (auto& [pid, seconds] : runningSeconds_) {
        seconds = processorSecondsOf(pid).value_or(seconds);
        total += seconds;
    }
    return total;
}

void ModelServerConnection::forget(pid_t pid)
{
    const std::lock_guard lock(timesMutex_);
    const auto found = runningSeconds_.find(pid);
    if (found != runningSeconds_.end()) {
        // A final reading before erasing keeps the time since the last processorSeconds call;
        // afterwards a reused pid is no longer read.
        endedSeconds_ += processorSecondsOf(pid).value_or(found->second);
        runningSeconds_.erase(found);
    }
}

void ModelServerConnection::startServer(const std::filesystem::path& file)
{
    int ends[2];
    // SOCK_SEQPACKET keeps message boundaries. Close-on-exec keeps both ends out of other
    // children, while the dup2 below gives the server a copy as descriptor 0 without that flag.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        ModelLoadFailure::raiseServerUnavailable(file, "cannot start its process: " + std::string(strerror(errno)));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
    // Nothing else of this program's: a pipe end it kept open would keep
    // another of this program's children from seeing its end.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::string name = program_.string();
    char* arguments[] = { name.data(), nullptr };
    std::vector<std::string> environment = serverEnvironment();
    pid_t server = -1;
    const int error
        = posix_spawn(&server, program_.c_str(), &actions, nullptr, arguments, pointersTo(environment).data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the server's end so that its own end sees the close when the server exits.
    close(ends[1]);
    if (error != 0) {
        close(ends[0]);
        ModelLoadFailure::raiseServerUnavailable(
            file, "cannot start the model server program " + program_.string() + ": " + strerror(error));
    }
    server_ = server;
    socket_ = ends[0];
}

void ModelServerConnection::stopServer()
{
    if (server_ < 0) {
        return;
    }
    // Closing the socket, killing and then reaping (retrying on EINTR) leaves no unreaped child
    // behind; the -1 values make the next start() spawn again.
    close(socket_);
    kill(server_, SIGKILL);
    while (waitpid(server_, nullptr, 0) < 0 && errno == EINTR) { }
    server_ = -1;
    socket_ = -1;
}

std::optional<ModelServerConnection::Started> ModelServerConnection::ask(const ModelHostStart& start)
{
    std::vector<int> ours;
    std::vector<int> theirs;
    std::vector<TransferArea> areas;
    std::vector<int> areaDescriptors;
    // Closes every descriptor made so far before throwing; raiseServerUnavailable does not return,
    // so the loop never goes on after a failure.
    const auto failed = [&](const std::string& reason) {
        closeEach(ours);
        closeEach(theirs);
        closeEach(areaDescriptors);
        ModelLoadFailure::raiseServerUnavailable(start.file, "cannot start its process: " + reason);
    };
    // For each channel, this side keeps ends[0] and the area's mapping; ends[1] and the area's
    // descriptor go to the server.
    for (int index = 0; index < ModelHostStart::channelCount; ++index) {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
            failed(strerror(errno));
        }
        ours.push_back(ends[0]);
        theirs.push_back(ends[1]);
        std::string fault;
        auto made = TransferArea::make(TransferArea::defaultBytes, fault);
        if (!made) {
            failed(fault);
        }
        areas.push_back(std::move(made->area));
        areaDescriptors.push_back(made->descriptor);
    }
    // The channels, then their areas.
    std::vector<int> sent = theirs;
    // With two channels the server receives [channel0, channel1, area0, area1], so it must take
    // them in that order.
    sent.insert(sent.end(), areaDescriptors.begin(), areaDescriptors.end());
    const bool delivered = ServerMessages::send(socket_, start.encode(), sent);
    // The process holds the only other ends: this program sees its channels
    // close when it ends.
    closeEach(sent);
    const auto answer
        = delivered ? ServerMessages::receive(socket_, std::chrono::steady_clock::now() + kServerGrace) : std::nullopt;
    // A missing answer returns none, which makes start() stop the server and retry; this side's
    // channel ends are closed first.
    if (!answer) {
        closeEach(ours);
        return std::nullopt;
    }
    const auto pid = startedProcess(answer->text);
    // Anything but "started <pid>" with exactly one descriptor is a refusal: its text becomes the
    // reason, and it is thrown rather than retried.
    if (!pid || answer->descriptors.size() != 1) {
        closeEach(ours);
        closeEach(answer->descriptors);
        ModelLoadFailure::raiseServerUnavailable(start.file, "cannot start its process: " + answer->text);
    }
    return Started { *pid, answer->descriptors[0], std::move(ours), std::move(areas) };
}

} // namespace Platform::ml
