#include "Platform/ml/ModelTrialServer.h"

#include "Platform/ml/ModelLoadFailure.h"
#include "Platform/ml/ModelTrialMessages.h"
#include "Platform/ml/ModuleLoader.h"
#include "Platform/ml/TrialConfinement.h"

#include <c10/util/Flags.h>
#include <torch/csrc/jit/runtime/operator.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>

// libtorch's size for the pool its mobile kernels (QNNPACK, XNNPACK) run on.
C10_DECLARE_int(pthreadpool_size);

namespace Platform::ml {

namespace {

using Clock = std::chrono::steady_clock;

const char* const kAdmittedAnswer = "admitted ";
// A trial's answer is a digest or the reason it did not load, which is cut
// at the longest reason; one that goes on past the longest answer is not an
// answer, and is stopped.
constexpr std::size_t kLongestReason = 2048;
constexpr std::size_t kLongestAnswer = std::size_t { 64 } << 10;
// How a trial ends when it did not load the archive, and when it could not
// be confined.
constexpr int kRefusedStatus = 1;
constexpr int kUnavailableStatus = 3;

// Whether an allocation failed: the importer reports that as whatever it
// caught it as.
bool ranOutOfMemory = false;

void noteOutOfMemory()
{
    ranOutOfMemory = true;
    // Without a handler the allocation throws std::bad_alloc.
    std::set_new_handler(nullptr);
}

// What a trial that did not load says.
std::string refusalOf(const ModelTrialMessages::Request& request, const std::string& message)
{
    // libtorch's allocator reports its failures in its own words, and a
    // mapping refused says what the system says.
    if (ranOutOfMemory || message.find("can't allocate memory") != std::string::npos
        || message.find(strerror(ENOMEM)) != std::string::npos) {
        return ModelLoadFailure::text(request.file,
            "its trial load needs more than " + std::to_string(request.limits.memoryBytes >> 20) + " MB of memory");
    }
    return message;
}

void writeWhole(int descriptor, const std::string& text)
{
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t count = write(descriptor, text.data() + written, text.size() - written);
        if (count <= 0) {
            break;
        }
        written += static_cast<std::size_t>(count);
    }
}

// The forked trial: limits and confines itself, loads the archive and writes
// its answer; never returns.
[[noreturn]] void runTrial(const ModelTrialMessages::Request& request, int answer)
{
    TrialConfinement::limit(answer, request.limits);
    const auto confine = [&] {
        if (const auto fault = TrialConfinement::confine()) {
            writeWhole(TrialConfinement::answerDescriptor,
                ModelLoadFailure::text(request.file, "its trial cannot be confined on this system (" + *fault + ")"));
            _exit(kUnavailableStatus);
        }
    };
    std::set_new_handler(&noteOutOfMemory);
    std::string text;
    int status = kRefusedStatus;
    try {
        text = kAdmittedAnswer + ModuleLoader::loadOnTrial(request.file, confine);
        status = 0;
    } catch (const std::exception& error) {
        text = refusalOf(request, error.what());
    }
    // A refusal may quote the model's own words (an error its code raises).
    if (text.size() > kLongestReason) {
        text.resize(kLongestReason);
        text += "...";
    }
    writeWhole(TrialConfinement::answerDescriptor, text);
    _exit(status);
}

struct TrialEnd {
    std::string answer;
    int status = 0;
    rusage usage {};
    bool outlasted = false;
    bool overlong = false;
    bool askerGone = false;
};

// Reads the trial's answer until the trial has ended (`exited`, its pidfd,
// is readable), writes more than an answer holds, outlasts the clock (its
// answer closed or not), or the asking program goes away; then reaps it.
TrialEnd awaitTrial(pid_t trial, int exited, int answer, int socket, const ModelTrialLimits& limits)
{
    TrialEnd end;
    const auto deadline = Clock::now() + limits.wallTime;
    bool answerOpen = true;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            end.outlasted = true;
            break;
        }
        // A negative descriptor is left out.
        pollfd watched[3] = { { answerOpen ? answer : -1, POLLIN, 0 }, { socket, POLLIN, 0 }, { exited, POLLIN, 0 } };
        if (poll(watched, 3, static_cast<int>(std::min<std::int64_t>(left, 60'000))) < 0) {
            continue;
        }
        if (watched[1].revents != 0) {
            end.askerGone = true;
            break;
        }
        // All of the answer first: an ended trial's pipe holds what it wrote.
        if (watched[0].revents != 0) {
            char buffer[4096];
            const ssize_t count = read(answer, buffer, sizeof(buffer));
            answerOpen = count > 0;
            end.answer.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
            if (end.answer.size() > kLongestAnswer) {
                end.overlong = true;
                break;
            }
            continue;
        }
        if (watched[2].revents != 0) {
            break;
        }
    }
    if (end.outlasted || end.overlong || end.askerGone) {
        kill(trial, SIGKILL);
    }
    while (wait4(trial, &end.status, 0, &end.usage) < 0 && errno == EINTR) { }
    return end;
}

double secondsOf(const timeval& time)
{
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

std::string signalName(int signal)
{
    const char* abbreviation = sigabbrev_np(signal);
    return abbreviation != nullptr ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal);
}

// Why a trial that gave no answer of its own ended.
std::string reasonOf(const TrialEnd& end, double processorSeconds, const ModelTrialLimits& limits)
{
    if (end.outlasted) {
        return "its trial load did not end within " + std::to_string(limits.wallTime.count()) + " s";
    }
    if (end.overlong) {
        return "its trial load wrote more than an answer (" + std::to_string(kLongestAnswer >> 10) + " KB)";
    }
    if (WIFSIGNALED(end.status)) {
        const int signal = WTERMSIG(end.status);
        if (signal == SIGXCPU
            || (signal == SIGKILL && processorSeconds >= static_cast<double>(limits.processorTime.count()))) {
            return "its trial load did not end within " + std::to_string(limits.processorTime.count())
                + " s of processor time";
        }
        return "its trial load crashed (" + signalName(signal) + ")";
    }
    // A sanitizer, or a library that gives up, ends it with a status.
    return "its trial load crashed (exit status " + std::to_string(WEXITSTATUS(end.status)) + ")";
}

ModelTrialVerdict verdictOf(const TrialEnd& end, const ModelTrialMessages::Request& request, Clock::duration took)
{
    ModelTrialVerdict verdict;
    verdict.processorSeconds = secondsOf(end.usage.ru_utime) + secondsOf(end.usage.ru_stime);
    verdict.wallSeconds = std::chrono::duration<double>(took).count();
    verdict.trialPeakResidentBytes = static_cast<std::uint64_t>(end.usage.ru_maxrss) * 1024;
    rusage own {};
    getrusage(RUSAGE_SELF, &own);
    verdict.serverPeakResidentBytes = static_cast<std::uint64_t>(own.ru_maxrss) * 1024;
    const bool exited = !end.outlasted && !end.overlong && WIFEXITED(end.status);
    const int status = exited ? WEXITSTATUS(end.status) : -1;
    if (status == 0 && end.answer.rfind(kAdmittedAnswer, 0) == 0) {
        verdict.outcome = ModelTrialVerdict::Outcome::admitted;
        verdict.text = end.answer.substr(std::string(kAdmittedAnswer).size());
    } else if ((status == kRefusedStatus || status == kUnavailableStatus) && !end.answer.empty()) {
        verdict.outcome
            = status == kRefusedStatus ? ModelTrialVerdict::Outcome::refused : ModelTrialVerdict::Outcome::unavailable;
        verdict.text = end.answer;
    } else {
        verdict.text = ModelLoadFailure::text(request.file, reasonOf(end, verdict.processorSeconds, request.limits));
    }
    return verdict;
}

// Runs one trial; none when the asking program went away meanwhile.
std::optional<ModelTrialVerdict> trial(const ModelTrialMessages::Request& request, int socket)
{
    int answer[2];
    if (pipe2(answer, O_CLOEXEC) != 0) {
        return ModelTrialVerdict { ModelTrialVerdict::Outcome::unavailable,
            ModelLoadFailure::text(request.file, "cannot start its trial load: " + std::string(strerror(errno))) };
    }
    const auto began = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        close(answer[0]);
        runTrial(request, answer[1]);
    }
    close(answer[1]);
    const int exited = child < 0 ? -1 : static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    if (exited < 0) {
        const std::string reason = "cannot start its trial load: " + std::string(strerror(errno));
        if (child > 0) {
            kill(child, SIGKILL);
            while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) { }
        }
        close(answer[0]);
        return ModelTrialVerdict { ModelTrialVerdict::Outcome::unavailable,
            ModelLoadFailure::text(request.file, reason) };
    }
    const TrialEnd end = awaitTrial(child, exited, answer[0], socket, request.limits);
    close(exited);
    close(answer[0]);
    if (end.askerGone) {
        return std::nullopt;
    }
    return verdictOf(end, request, Clock::now() - began);
}

// Work every trial would otherwise do again in its own copy of the server.
void prepareForTrials()
{
    // A trial runs no prediction, yet configuring the thread count makes
    // the pool of libtorch's mobile kernels, by default with a worker for
    // each processor, each spinning as it starts: a third of a small model's
    // trial.
    FLAGS_pthreadpool_size = 1;
    // libtorch reads its operators' schemas from text on first use; compiling
    // a model's code looks up every operator it calls. Read once here, they
    // come with each fork: a small model's trial took nearly three times as
    // long without.
    for (const auto& op : torch::jit::getAllOperators()) {
        static_cast<void>(op->schema());
    }
}

} // namespace

int ModelTrialServer::serve(int socket)
{
    // An ignored SIGCHLD, kept across exec, would reap trials before they
    // could be waited for.
    signal(SIGCHLD, SIG_DFL);
    signal(SIGPIPE, SIG_IGN);
    prepareForTrials();
    while (const auto message = ModelTrialMessages::receive(socket)) {
        const auto request = ModelTrialMessages::decodeRequest(*message);
        if (!request) {
            return 2;
        }
        const auto verdict = trial(*request, socket);
        if (!verdict || !ModelTrialMessages::send(socket, ModelTrialMessages::encode(*verdict))) {
            return 0;
        }
    }
    return 0;
}

} // namespace Platform::ml
