#include "Platform/ml/host/ModelHostServer.h"

#include "Platform/CallWithStack.h"
#include "Platform/ml/host/ModelHost.h"
#include "Platform/ml/ModelHostEnd.h"
#include "Platform/ml/ModelHostStart.h"
#include "Platform/ml/ServerMessages.h"

#include <ATen/Context.h>
#include <ATen/Functions.h>
#include <c10/util/Flags.h>
#include <torch/csrc/jit/runtime/operator.h>

#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

// libtorch's size for the pool its mobile kernels (QNNPACK, XNNPACK) run on.
C10_DECLARE_int(pthreadpool_size);

namespace torch::jit {
// Fills the operator upgraders that older archives' code needs; libtorch
// exports it without installing its header.
TORCH_API void populate_upgraders_graph_map();
} // namespace torch::jit

namespace Platform::ml {

namespace {

// Ends kept for the asking program, the oldest dropped first: it asks only
// after a process it watched ended, at once.
constexpr std::size_t kEndsKept = 64;

// Work every model's process would otherwise do again in its own copy of the
// server.
void prepareForModels()
{
    // Configuring the thread count makes the pool of libtorch's mobile
    // kernels, by default with a worker for each processor, each spinning as
    // it starts; no model of the project runs them.
    FLAGS_pthreadpool_size = 1;
    // libtorch reads its operators' schemas from text on first use; compiling
    // a model's code looks up every operator it calls. Read once here, they
    // come with each fork: a small model's load took nearly three times as
    // long without.
    for (const auto& op : torch::jit::getAllOperators()) {
        static_cast<void>(op->schema());
    }
    torch::jit::populate_upgraders_graph_map();
    static_cast<void>(at::globalContext().supportedQEngines());
    // libtorch picks its kernels' vector instructions (AVX2, AVX-512) at its
    // first vectorised operator, from what the processor description says;
    // a confined process cannot read that description and would run the
    // scalar kernels, the sines and exponentials of a voice some 40 % slower.
    static_cast<void>(at::ones({ 8 }).sin());
    // Each process reads its main thread's stack, which is this thread's,
    // before it is confined (see ModelHost): read here, from /proc's list of
    // some 1,500 mappings, it comes with the fork.
    static_cast<void>(CallWithStack::stackLeft());
}

void closeAll(const std::vector<int>& descriptors)
{
    for (const int descriptor : descriptors) {
        close(descriptor);
    }
}

class Server {
public:
    explicit Server(int socket)
        : socket_(socket)
    {
    }

    int serve()
    {
        for (;;) {
            std::vector<pollfd> watched { { socket_, POLLIN, 0 } };
            for (const auto& [pid, exited] : running_) {
                watched.push_back({ exited, POLLIN, 0 });
            }
            if (poll(watched.data(), watched.size(), -1) < 0) {
                continue;
            }
            reapEnded();
            if (watched[0].revents == 0) {
                continue;
            }
            const auto message = ServerMessages::receive(socket_);
            if (!message) {
                return 0;
            }
            if (!answer(*message)) {
                return 0;
            }
        }
    }

private:
    bool answer(const ServerMessages::Message& message)
    {
        if (message.text.rfind("end ", 0) == 0) {
            closeAll(message.descriptors);
            pid_t pid = 0;
            const char* digits = message.text.data() + 4;
            const char* last = message.text.data() + message.text.size();
            const auto [stop, error] = std::from_chars(digits, last, pid);
            return ServerMessages::send(socket_, error == std::errc() && stop == last ? endOf(pid) : "unknown");
        }
        const auto start = ModelHostStart::decode(message.text);
        // Its channels and their areas.
        if (!start || message.descriptors.size() != 2 * std::size_t { ModelHostStart::channelCount }) {
            closeAll(message.descriptors);
            return ServerMessages::send(socket_, "failed the request is not one the server reads");
        }
        return startHost(*start, message.descriptors);
    }

    bool startHost(const ModelHostStart& start, const std::vector<int>& descriptors)
    {
        const pid_t server = getpid();
        const pid_t child = fork();
        if (child == 0) {
            ModelHost::run(start, descriptors, server);
        }
        closeAll(descriptors);
        const int exited = child < 0 ? -1 : static_cast<int>(syscall(SYS_pidfd_open, child, 0));
        if (exited < 0) {
            const std::string reason = strerror(errno);
            if (child > 0) {
                kill(child, SIGKILL);
                while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) { }
            }
            return ServerMessages::send(socket_, "failed " + reason);
        }
        running_.emplace(child, exited);
        return ServerMessages::send(socket_, "started " + std::to_string(child), { exited });
    }

    // Reaps every process that ended, keeping how.
    void reapEnded()
    {
        for (auto it = running_.begin(); it != running_.end();) {
            ModelHostEnd end;
            rusage usage {};
            const pid_t reaped = wait4(it->first, &end.status, WNOHANG, &usage);
            if (reaped != it->first) {
                ++it;
                continue;
            }
            end.processorSeconds = secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
            end.peakResidentBytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
            ended_.emplace_back(it->first, end);
            if (ended_.size() > kEndsKept) {
                ended_.pop_front();
            }
            close(it->second);
            it = running_.erase(it);
        }
    }

    std::string endOf(pid_t pid)
    {
        reapEnded();
        for (const auto& [endedPid, end] : ended_) {
            if (endedPid == pid) {
                return end.encode();
            }
        }
        return running_.count(pid) != 0 ? "running" : "unknown";
    }

    static double secondsOf(const timeval& time)
    {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    }

    const int socket_;
    // Each running process's pidfd.
    std::map<pid_t, int> running_;
    std::deque<std::pair<pid_t, ModelHostEnd>> ended_;
};

} // namespace

int ModelHostServer::serve(int socket)
{
    // An ignored SIGCHLD, kept across exec, would reap the processes before
    // they could be waited for.
    signal(SIGCHLD, SIG_DFL);
    signal(SIGPIPE, SIG_IGN);
    prepareForModels();
    return Server(socket).serve();
}

} // namespace Platform::ml
