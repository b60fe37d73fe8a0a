#include "Platform/ml/host/ModelHost.h"

#include "Platform/PlatformError.h"
#include "Platform/ml/runtime/ComputeThreads.h"
#include "Platform/ml/host/LoadedModule.h"
#include "Platform/ml/host/ModelHostConfinement.h"
#include "Platform/ml/ModelLoadFailure.h"
#include "Platform/ml/host/ModuleLoader.h"

#include <ATen/CPUGeneratorImpl.h>
#include <malloc.h>
#include <pthread.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace Platform::ml {

namespace {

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

bool readExactly(int channel, void* destination, std::size_t bytes)
{
    auto* at = static_cast<char*>(destination);
    while (bytes > 0) {
        const ssize_t count = read(channel, at, bytes);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        at += count;
        bytes -= static_cast<std::size_t>(count);
    }
    return true;
}

bool writeAll(int channel, std::vector<iovec> pieces)
{
    std::size_t first = 0;
    while (first < pieces.size()) {
        const int count = static_cast<int>(std::min<std::size_t>(pieces.size() - first, IOV_MAX));
        ssize_t written = writev(channel, pieces.data() + first, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return false;
        }
        while (first < pieces.size() && static_cast<std::size_t>(written) >= pieces[first].iov_len) {
            written -= static_cast<ssize_t>(pieces[first].iov_len);
            ++first;
        }
        if (first < pieces.size()) {
            pieces[first].iov_base = static_cast<char*>(pieces[first].iov_base) + written;
            pieces[first].iov_len -= static_cast<std::size_t>(written);
        }
    }
    return true;
}

bool send(int channel, const HostReply& reply, const std::vector<OutputArray>& outputs = {})
{
    std::string frame = ModelHostMessages::framed(ModelHostMessages::encode(reply));
    std::vector<iovec> pieces { { frame.data(), frame.size() } };
    for (const OutputArray& output : outputs) {
        pieces.push_back({ const_cast<void*>(output.data), output.header.byteCount() });
    }
    return writeAll(channel, std::move(pieces));
}

HostReply failed(std::string text, HostReply::Kind kind = HostReply::Kind::failed)
{
    HostReply reply;
    reply.kind = kind;
    reply.text = ModelHostMessages::cut(std::move(text));
    return reply;
}

// The request's input bytes, read as the module asks for them; what it does
// not ask for (it failed first) is read and dropped, so the next request
// starts where it should.
class InputBytes {
public:
    InputBytes(int channel, std::uint64_t bytes)
        : channel_(channel)
        , left_(bytes)
    {
    }

    void read(void* destination, std::size_t bytes)
    {
        if (bytes > left_ || !readExactly(channel_, destination, bytes)) {
            _exit(0);
        }
        left_ -= bytes;
    }

    void dropTheRest()
    {
        char buffer[65536];
        while (left_ > 0) {
            const std::size_t count = std::min<std::uint64_t>(left_, sizeof(buffer));
            read(buffer, count);
        }
    }

private:
    int channel_;
    std::uint64_t left_;
};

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
    ModelHostLimits limits;
};

// One channel's requests, one at a time, until the program closes it.
[[noreturn]] void serve(const Served& served)
{
    for (;;) {
        unsigned char prefix[ModelHostMessages::prefixBytes];
        if (!readExactly(served.channel, prefix, sizeof(prefix))) {
            _exit(0);
        }
        const std::uint64_t length = ModelHostMessages::headerLength(prefix);
        if (length > ModelHostMessages::longestHeader) {
            _exit(2);
        }
        std::string header(length, '\0');
        if (!readExactly(served.channel, header.data(), header.size())) {
            _exit(0);
        }
        HostRequest request;
        try {
            request = ModelHostMessages::decodeRequest(header, served.limits.memoryBytes);
        } catch (const HostMessageError&) {
            _exit(2);
        }
        for (const std::uint64_t state : request.droppedStates) {
            served.module->dropState(state);
        }
        InputBytes inputs(served.channel, ModelHostMessages::bytesOf(request.inputs));
        HostReply reply;
        std::vector<OutputArray> outputs;
        try {
            if (request.kind == HostRequest::Kind::makeState) {
                reply.kind = HostReply::Kind::state;
                reply.state = served.module->makeState();
            } else {
                outputs = served.module->predict(
                    request, [&](void* destination, std::size_t bytes) { inputs.read(destination, bytes); });
                reply.kind = HostReply::Kind::outputs;
                for (const OutputArray& output : outputs) {
                    reply.outputs.push_back(output.header);
                }
            }
        } catch (const std::exception& error) {
            outputs.clear();
            reply = predictionFailure(error, served.limits);
        }
        inputs.dropTheRest();
        if (!send(served.channel, reply, outputs)) {
            _exit(0);
        }
    }
}

void* serveOnThread(void* served)
{
    serve(*static_cast<const Served*>(served));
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

// Each channel served on a thread of its own, with the stack the import ran
// on: a prediction recurses as deep as the model's code nests.
[[noreturn]] void serveAll(LoadedModule& module, const ModelHostLimits& limits)
{
    static std::vector<Served> served;
    for (int index = 0; index < ModelHostStart::channelCount; ++index) {
        served.push_back({ &module, ModelHostConfinement::channelDescriptor(index), limits });
    }
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, ModuleLoader::stackBytes);
    std::vector<pthread_t> threads(served.size());
    for (std::size_t index = 0; index < served.size(); ++index) {
        if (pthread_create(&threads[index], &attributes, &serveOnThread, &served[index]) != 0) {
            _exit(ModelHost::refusedStatus);
        }
    }
    pthread_join(threads[0], nullptr);
    _exit(0);
}

} // namespace

void ModelHost::run(const ModelHostStart& start, const std::vector<int>& channels, pid_t server)
{
    // Before the limit: the pools it starts, and OpenBLAS's buffers for as
    // many calls as may run at once (each tile of a product, and each thread
    // of the calls libtorch makes itself, for each channel).
    ComputeThreads::configure(start.threads);
    ComputeThreads::reserveBlasBuffers(2 * start.threads + ModelHostStart::channelCount + 2);
    // libtorch seeds its random generator from /dev/urandom as it first
    // draws, which the confined process cannot open.
    at::detail::getDefaultCPUGenerator();
    ModelHostLimits limits = start.limits;
    limits.memoryBytes += stackRoom(start.threads);
    ModelHostConfinement::limit(channels, limits);
    if (getppid() != server) {
        _exit(0);
    }
    const int answer = ModelHostConfinement::channelDescriptor(0);
    std::set_new_handler(&noteOutOfMemory);
    std::unique_ptr<LoadedModule> module;
    try {
        module = LoadedModule::load(start.file, [&] {
            if (const auto fault = ModelHostConfinement::confine(ModelHostStart::channelCount)) {
                send(answer,
                    failed(ModelLoadFailure::text(
                               start.file, "its process cannot be confined on this system (" + *fault + ")"),
                        HostReply::Kind::unavailable));
                _exit(unavailableStatus);
            }
        });
    } catch (const std::exception& error) {
        const std::string message = error.what();
        send(answer,
            failed(ranOutOfMemory || saysOutOfMemory(message) ? ModelLoadFailure::text(start.file,
                       "its load needs more than " + std::to_string(start.limits.memoryBytes >> 20) + " MB of memory")
                                                              : message));
        _exit(refusedStatus);
    }
    std::set_new_handler(nullptr);
    ModelHostConfinement::liftProcessorLimit();
    HostReply loaded;
    loaded.kind = HostReply::Kind::loaded;
    loaded.methods = module->methods();
    if (!send(answer, loaded)) {
        _exit(0);
    }
    serveAll(*module, start.limits);
}

} // namespace Platform::ml
