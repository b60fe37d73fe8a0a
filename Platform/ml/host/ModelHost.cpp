#include "Platform/ml/host/ModelHost.h"

#include "Platform/CallWithStack.h"
#include "Platform/PlatformError.h"
#include "Platform/ml/runtime/ComputeThreads.h"
#include "Platform/ml/host/HostChannel.h"
#include "Platform/ml/host/LoadedModule.h"
#include "Platform/ml/host/ModelHostConfinement.h"
#include "Platform/ml/ModelHostEnd.h"
#include "Platform/ml/ModelLoadFailure.h"
#include "Platform/ml/host/ModuleLoader.h"

#include <ATen/CPUGeneratorImpl.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>
#ifdef CORVALE_SANITIZED
#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <vector>

#ifdef CORVALE_SANITIZED
namespace {
// The summary line of the sanitizers' last report in this process
// ("SUMMARY: AddressSanitizer: out-of-memory ..."), empty before one.
char lastSummary[256];
} // namespace

// The sanitizers call this for each report they make; it prints the line, as
// theirs does.
extern "C" void __sanitizer_report_error_summary(const char* summary)
{
    strncpy(lastSummary, summary, sizeof(lastSummary) - 1);
    [[maybe_unused]] const ssize_t printed = write(STDERR_FILENO, summary, strlen(summary));
    [[maybe_unused]] const ssize_t ended = write(STDERR_FILENO, "\n", 1);
}
#endif

namespace Platform::ml {

namespace {

#ifdef CORVALE_SANITIZED
// Whether the process's memory is all but gone: a bookkeeping mapping of the
// sanitizers' own failed, which is no larger than this.
bool memoryRanOut()
{
    constexpr std::size_t kProbe = std::size_t { 64 } << 20;
    void* probe = mmap(nullptr, kProbe, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (probe == MAP_FAILED) {
        return errno == ENOMEM;
    }
    munmap(probe, kProbe);
    return false;
}

// What the sanitizers call as they end the process: one whose memory ran out
// (a failed `new`, which they cannot throw, or their own bookkeeping, which
// reports nothing) says so by its status, apart from their findings.
void endWhereMemoryRanOut()
{
    const bool outOfMemory = strstr(lastSummary, " out-of-memory") != nullptr
        || strstr(lastSummary, " allocation-size-too-big") != nullptr;
    if (outOfMemory || (lastSummary[0] == '\0' && memoryRanOut())) {
        _exit(ModelHostEnd::outOfMemoryStatus);
    }
}
#endif

// Whether an allocation failed while the model loaded: the importer reports
// that as whatever it caught it as.
bool ranOutOfMemory = false;

void noteOutOfMemory()
{
    ranOutOfMemory = true;
    // Without a handler the allocation throws std::bad_alloc.
    std::set_new_handler(nullptr);
}

// Whether `message` says an allocation failed: libtorch's allocator reports
// its failures in its own words, and a mapping refused says what the system
// says.
bool saysOutOfMemory(const std::string& message)
{
    return message.find("can't allocate memory") != std::string::npos
        || message.find(strerror(ENOMEM)) != std::string::npos || message.find("bad_alloc") != std::string::npos;
}

HostReply failed(std::string text, HostReply::Kind kind = HostReply::Kind::failed)
{
    HostReply reply;
    reply.kind = kind;
    reply.text = ModelHostMessages::cut(std::move(text));
    return reply;
}

HostReply predictionFailure(const std::exception& error, const ModelHostLimits& limits)
{
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr || saysOutOfMemory(error.what())) {
        // The heap it freed goes back to the system: kept for reuse, it
        // would leave no room for the next prediction to start a thread.
        malloc_trim(0);
        return failed("Model prediction failed: it needs more than " + std::to_string(limits.memoryBytes >> 20)
            + " MB of memory");
    }
    return failed(error.what());
}

struct Served {
    LoadedModule* module;
    int channel;
    const TransferArea* area;
    ModelHostLimits limits;
};

// What `request` asks of the module, its inputs read from `channel`.
HostReply answer(LoadedModule& module, const HostRequest& request, HostChannel& channel,
    std::vector<OutputArray>& outputs, const ModelHostLimits& limits)
{
    HostReply reply;
    try {
        if (request.kind == HostRequest::Kind::makeState) {
            reply.kind = HostReply::Kind::state;
            reply.state = module.makeState();
            return reply;
        }
        outputs = module.predict(
            request,
            [&](void* destination, std::size_t bytes) {
                if (!channel.readInput(destination, bytes)) {
                    _exit(0);
                }
            },
            channel.inputsInPlace());
        reply.kind = HostReply::Kind::outputs;
        for (const OutputArray& output : outputs) {
            reply.outputs.push_back(output.header);
        }
        return reply;
    } catch (const std::exception& error) {
        outputs.clear();
        return predictionFailure(error, limits);
    }
}

// The channel's next request, answered. The program is not hostile, but a
// request it cannot have meant ends the process (status 2), and a channel it
// closed ends it too (status 0).
void serveNext(const Served& served, HostChannel& channel)
{
    std::optional<HostRequest> request;
    try {
        request = channel.nextRequest(served.limits.memoryBytes);
    } catch (const HostMessageError&) {
        _exit(2);
    }
    if (!request) {
        _exit(0);
    }
    for (const std::uint64_t state : request->droppedStates) {
        served.module->dropState(state);
    }
    std::vector<OutputArray> outputs;
    const HostReply reply = answer(*served.module, *request, channel, outputs, served.limits);
    if (!channel.dropUnreadInput() || !channel.send(reply, outputs)) {
        _exit(0);
    }
}

void* serveOnThread(void* argument)
{
    const auto& served = *static_cast<const Served*>(argument);
    HostChannel channel(served.channel, *served.area);
    for (;;) {
        serveNext(served, channel);
    }
}

// What the limits are given for the threads' stacks, beyond the model's
// memory: the channels' and the import's (of ModuleLoader::stackBytes), each
// of their OpenMP teams, and the tile pool and a few more (of the system's
// default).
std::uint64_t stackRoom(int threads)
{
    rlimit stack {};
    getrlimit(RLIMIT_STACK, &stack);
    // glibc's default stack is 2 MB where the limit is unlimited.
    const std::uint64_t defaultStack = stack.rlim_cur == RLIM_INFINITY ? std::uint64_t { 2 } << 20 : stack.rlim_cur;
    const std::uint64_t computing = static_cast<std::uint64_t>(threads);
    const std::uint64_t callers = ModelHostStart::channelCount + 1;
    return callers * ModuleLoader::stackBytes + callers * computing * (ModelHostStart::openMpStackKiB << 10)
        + (computing + 8) * defaultStack;
}

// Each channel served by a thread of its own, with as much stack as the
// import had (a prediction recurses as deep as the model's code nests),
// started when the channel is first used: starting a thread here copies
// the thread-local storage of every library libtorch loads, milliseconds a
// thread, and a model is mostly asked one prediction at a time.
[[noreturn]] void serveAll(LoadedModule& module, const std::vector<TransferArea>& areas, const ModelHostLimits& limits)
{
    static std::vector<Served> served;
    std::vector<pollfd> unused;
    for (int index = 0; index < ModelHostStart::channelCount; ++index) {
        served.push_back({ &module, ModelHostConfinement::channelDescriptor(index),
            &areas[static_cast<std::size_t>(index)], limits });
        unused.push_back({ served.back().channel, POLLIN, 0 });
    }
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, ModuleLoader::stackBytes);
    // Once every channel is served, this waits with nothing to wait for.
    for (;;) {
        if (poll(unused.data(), unused.size(), -1) < 0) {
            continue;
        }
        for (auto it = unused.begin(); it != unused.end();) {
            if (it->revents == 0) {
                ++it;
                continue;
            }
            pthread_t thread;
            const auto index = static_cast<std::size_t>(it->fd - served.front().channel);
            if (pthread_create(&thread, &attributes, &serveOnThread, &served[index]) != 0) {
                _exit(ModelHost::refusedStatus);
            }
            it = unused.erase(it);
        }
    }
}

// The model, its tasks bounded and confined as soon as its archive is open;
// or the process ends, having answered why not.
std::unique_ptr<LoadedModule> loadedOrEnded(const ModelHostStart& start, HostChannel& answer)
{
    std::set_new_handler(&noteOutOfMemory);
    try {
        auto module = LoadedModule::load(start.file, [&] {
            auto fault = ModelHostConfinement::boundTasks(ModelHostStart::mostTasks(start.threads));
            if (!fault) {
                fault = ModelHostConfinement::confine(ModelHostStart::channelCount);
            }
            if (fault) {
                answer.send(failed(ModelLoadFailure::text(
                                       start.file, "its process cannot be confined on this system (" + *fault + ")"),
                    HostReply::Kind::unavailable));
                _exit(ModelHost::unavailableStatus);
            }
        });
        std::set_new_handler(nullptr);
        return module;
    } catch (const std::exception& error) {
        const std::string message = error.what();
        const std::string memory
            = "its load needs more than " + std::to_string(start.limits.memoryBytes >> 20) + " MB of memory";
        answer.send(
            failed(ranOutOfMemory || saysOutOfMemory(message) ? ModelLoadFailure::text(start.file, memory) : message));
        _exit(ModelHost::refusedStatus);
    }
}

// The channels' areas, mapped while the process may still map them; or
// the process ends.
std::vector<TransferArea> mappedAreas(const std::vector<int>& descriptors)
{
    std::vector<TransferArea> areas;
    for (const int descriptor : descriptors) {
        auto area = TransferArea::map(descriptor);
        close(descriptor);
        if (!area) {
            _exit(ModelHost::refusedStatus);
        }
        areas.push_back(std::move(*area));
    }
    return areas;
}

} // namespace

void ModelHost::run(const ModelHostStart& start, const std::vector<int>& descriptors, pid_t server)
{
#ifdef CORVALE_SANITIZED
    __sanitizer_set_death_callback(&endWhereMemoryRanOut);
#endif
    // Its server sent as many areas as channels.
    const auto channelsEnd = descriptors.begin() + ModelHostStart::channelCount;
    const std::vector<int> channels(descriptors.begin(), channelsEnd);
    // Mapped before the limit, which gives the model its room beyond what
    // is mapped then.
    static const std::vector<TransferArea> areas = mappedAreas({ channelsEnd, descriptors.end() });
    // Before the limit: the pools it starts, and OpenBLAS's buffers for as
    // many calls as may run at once (each tile of a product, and each thread
    // of the calls libtorch makes itself, for each channel).
    ComputeThreads::configure(start.threads);
    ComputeThreads::reserveBlasBuffers(2 * start.threads + ModelHostStart::channelCount + 2);
    // libtorch seeds its random generator from /dev/urandom as it first
    // draws, which the confined process cannot open; nor can it read this
    // thread's stack from /proc, on which the model is read where it is
    // large enough (see ModuleLoader).
    at::detail::getDefaultCPUGenerator();
    CallWithStack::stackLeft();
    ModelHostLimits limits = start.limits;
    limits.memoryBytes += stackRoom(start.threads);
    ModelHostConfinement::limit(channels, limits);
    if (getppid() != server) {
        _exit(0);
    }
    HostChannel answer(ModelHostConfinement::channelDescriptor(0), areas.front());
    const std::unique_ptr<LoadedModule> module = loadedOrEnded(start, answer);
    ModelHostConfinement::liftProcessorLimit();
    HostReply loaded;
    loaded.kind = HostReply::Kind::loaded;
    loaded.methods = module->methods();
    if (!answer.send(loaded)) {
        _exit(0);
    }
    serveAll(*module, areas, start.limits);
}

} // namespace Platform::ml
