#include "Platform/ml/ModelHostConnection.h"

#include "Platform/ml/HostedModel.h"
#include "Platform/ml/HostedState.h"

#include "Platform/PlatformError.h"
#include "Platform/ml/ModelHostMessages.h"
#include "Platform/ml/ModelLoadFailure.h"
#include "Platform/testing/HangGuard.h"
#include "Platform/testing/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

using Platform::CancellationError;
using Platform::CancellationSource;
using Platform::PlatformError;
using namespace Platform::ml;

namespace {

std::string framed(const std::string& header)
{
    std::string frame(8, '\0');
    for (std::size_t i = 0; i < 8; ++i) {
        frame[i] = static_cast<char>((static_cast<std::uint64_t>(header.size()) >> (8 * i)) & 0xff);
    }
    return frame + header;
}

void writeAll(int socket, const std::string& bytes)
{
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t count = send(socket, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
        if (count <= 0) {
            return;
        }
        written += static_cast<std::size_t>(count);
    }
}

// Reads one request's header (and its input bytes, when its inputs take
// more than the area) from the program.
HostRequest readRequest(int socket, const TransferArea& area)
{
    std::string prefix(8, '\0');
    recv(socket, prefix.data(), 8, MSG_WAITALL);
    std::uint64_t length = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        length |= static_cast<std::uint64_t>(static_cast<unsigned char>(prefix[i])) << (8 * i);
    }
    std::string header(length, '\0');
    recv(socket, header.data(), header.size(), MSG_WAITALL);
    HostRequest request = ModelHostMessages::decodeRequest(header, 1 << 30);
    std::string inputs(ModelHostMessages::bytesOf(request.inputs), '\0');
    if (!area.carries(inputs.size())) {
        recv(socket, inputs.data(), inputs.size(), MSG_WAITALL);
    }
    return request;
}

HostReply outputs(std::vector<ArrayHeader> arrays)
{
    HostReply reply;
    reply.kind = HostReply::Kind::outputs;
    reply.outputs = std::move(arrays);
    return reply;
}

// A number of a message, as its 8 bytes.
std::string number(std::uint64_t value)
{
    std::string bytes(8, '\0');
    for (std::size_t i = 0; i < 8; ++i) {
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
    }
    return bytes;
}

// The header of a failed reply of `text` whole, which ModelHostMessages
// would cut.
std::string failedHeader(const std::string& text)
{
    // Its kind, its text, no methods, no state, no outputs, nothing held.
    return number(static_cast<std::uint64_t>(HostReply::Kind::failed)) + number(text.size()) + text + number(0)
        + number(0) + number(0) + number(0);
}

// What the program takes a hostile process's replies to hold at most, and
// how long it gives its load.
const ModelHostLimits kHostileLimits { std::chrono::seconds(20), std::chrono::seconds(60), std::uint64_t { 1 } << 20 };

// A model's process taken over by its model's code: the program's side of
// its channels and their areas of `areaBytes`, and a process that stands for
// it (a child that only waits, or computes for ever, free of any limit),
// whose end the program watches and which it ends.
class HostileProcess {
public:
    explicit HostileProcess(std::size_t areaBytes = TransferArea::defaultBytes, bool computing = false,
        const ModelHostLimits& limits = kHostileLimits)
        : limits_(limits)
    {
        child_ = fork();
        if (child_ == 0) {
            // Not past a test program that crashed: it would hold its output.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            volatile std::uint64_t steps = 0;
            while (computing) {
                steps = steps + 1;
            }
            pause();
            _exit(0);
        }
        ModelServerConnection::Started started;
        started.pid = child_;
        started.process = static_cast<int>(syscall(SYS_pidfd_open, child_, 0));
        for (int index = 0; index < ModelHostStart::channelCount; ++index) {
            int ends[2];
            socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends);
            started.channels.push_back(ends[0]);
            theirs_.push_back(ends[1]);
            std::string fault;
            auto made = TransferArea::make(areaBytes, fault);
            started.areas.push_back(std::move(made->area));
            areas_.push_back(std::move(*TransferArea::map(made->descriptor)));
            close(made->descriptor);
        }
        connection_ = std::make_shared<ModelHostConnection>(file_, limits_, server_, std::move(started));
    }

    ~HostileProcess()
    {
        connection_.reset();
        for (const int socket : theirs_) {
            close(socket);
        }
        if (!reaped_) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
    }

    ModelHostConnection& connection() { return *connection_; }
    const std::shared_ptr<ModelHostConnection>& sharedConnection() const { return connection_; }
    // Ends the process: what waits on it returns.
    void end() const { kill(child_, SIGKILL); }
    // The process's end of a channel (the first: the one a lone caller
    // takes), and that channel's area as the process maps it.
    int channel(std::size_t index = 0) const { return theirs_.at(index); }
    const TransferArea& area(std::size_t index = 0) const { return areas_.at(index); }
    // Waits for the process's end, which the program brought about: whether
    // it came before the wait for a hang gave up.
    bool ended() const
    {
        const int process = static_cast<int>(syscall(SYS_pidfd_open, child_, 0));
        pollfd watched { process, POLLIN, 0 };
        const bool readable = poll(&watched, 1, static_cast<int>(std::chrono::milliseconds(kHangGuard).count())) == 1;
        close(process);
        return readable;
    }
    bool running() const { return waitpid(child_, nullptr, WNOHANG) == 0; }
    // Once it has ended: the processor time it took, in seconds.
    double processorSecondsTaken()
    {
        rusage usage {};
        if (wait4(child_, nullptr, 0, &usage) != child_) {
            return -1;
        }
        reaped_ = true;
        const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec * 1e-6; };
        return seconds(usage.ru_utime) + seconds(usage.ru_stime);
    }

    const std::filesystem::path file_ = "/models/Hostile.mlmodelc/model.pt";
    const ModelHostLimits limits_;

private:
    ModelServerConnection server_ { "/nonexistent/corvale-model-server" };
    pid_t child_ = -1;
    bool reaped_ = false;
    std::vector<int> theirs_;
    std::vector<TransferArea> areas_;
    std::shared_ptr<ModelHostConnection> connection_;
};

// A model over `process`'s connection, as HostedModel::load would make it.
HostedModel modelOf(const HostileProcess& process)
{
    return HostedModel(process.sharedConnection(),
        std::make_shared<const std::set<std::string>>(std::set<std::string> { "forward" }), {}, {}, "forward");
}

// The outcome of a call to a model's process: "answered", or what it threw.
std::string outcomeOf(const std::function<void()>& call)
{
    try {
        call();
        return "answered";
    } catch (const CancellationError&) {
        return "cancelled";
    } catch (const PlatformError& error) {
        return error.what();
    }
}

// The outcome of `call`, a request the process answers with `answer` (a
// framed reply and its bytes): written first, it lies ready for the request,
// which is read after, when the call sent one.
std::string outcomeAnswered(const HostileProcess& process, const std::string& answer, const std::function<void()>& call)
{
    writeAll(process.channel(), answer);
    const std::string outcome = outcomeOf(call);
    pollfd asked { process.channel(), POLLIN, 0 };
    if (poll(&asked, 1, 0) == 1) {
        readRequest(process.channel(), process.area());
    }
    return outcome;
}

// A reply of no outputs whose state holds `held`.
std::string holding(std::vector<ArrayHeader> held)
{
    HostReply reply = outputs({});
    reply.held = std::move(held);
    return framed(ModelHostMessages::encode(reply));
}

} // namespace

// The program reads a model's process as it reads a model file: whatever the
// process answers beyond what was asked ends it, the program gets the model's
// stopped error, and every prediction after fails at once the same way.
TEST(ModelHostConnectionTest, AProcessThatAnswersWhatWasNotAskedIsEnded)
{
    const ArrayHeader backing { "y", DataType::float32, { 2, 2 } };
    // The backing's bytes, after a reply's header: a reply taken would end.
    const std::string backed(backing.byteCount(), '\0');
    constexpr std::int64_t huge = ModelHostMessages::largestDimension;
    struct Case {
        const char* name;
        // Answers each request, by the process's end of its channel.
        std::function<void(int channel)> answer;
        std::string says;
        // Predictions at once, each on a channel of its own.
        int calls = 1;
    };
    const Case cases[] = {
        { "a failure longer than any",
            [](int channel) { writeAll(channel, framed(failedHeader(std::string(3000, 'w')))); },
            "it answered what is not a reply: the message holds too many characters in a text" },
        // Read as it claims, it would run on past the header's bytes.
        { "a failure whose text runs one past the message's end",
            [](int channel) {
                const std::string text(40, 'w');
                writeAll(channel,
                    framed(
                        number(static_cast<std::uint64_t>(HostReply::Kind::failed)) + number(text.size() + 1) + text));
            },
            "it answered what is not a reply: the message ends early" },
        { "a failure one character longer than any",
            [](int channel) {
                writeAll(channel, framed(failedHeader(std::string(ModelHostMessages::longestText + 4, 'w'))));
            },
            "it answered what is not a reply: the message holds too many characters in a text" },
        // Empty, yet its strides would multiply 2^40 by 2^40: in 64 bits they
        // come out as 0, or (one less) negative.
        { "a 0 before dimensions whose strides pass 64 bits",
            [&](int channel) {
                const ArrayHeader empty { "z", DataType::float32, { 0, huge, huge } };
                writeAll(channel, framed(ModelHostMessages::encode(outputs({ backing, empty }))) + backed);
            },
            "it answered what is not a reply: the array z is too large" },
        { "a 0 before dimensions whose strides wrap to negative",
            [&](int channel) {
                const ArrayHeader empty { "z", DataType::float32, { 0, huge, huge - 1 } };
                writeAll(channel, framed(ModelHostMessages::encode(outputs({ backing, empty }))) + backed);
            },
            "it answered what is not a reply: the array z is too large" },
        // 2^61 elements of 8 bytes: 0 bytes, wrapped.
        { "an array whose bytes pass 2^64",
            [&](int channel) {
                const ArrayHeader wrapping { "z", DataType::float64, { std::int64_t { 1 } << 31, 1 << 30 } };
                writeAll(channel, framed(ModelHostMessages::encode(outputs({ backing, wrapping }))) + backed);
            },
            "it answered what is not a reply: the array z is too large" },
        { "a header longer than any reply",
            [](int channel) { writeAll(channel, framed(std::string(ModelHostMessages::longestHeader + 1, 'x'))); },
            "it answered more than a reply holds" },
        { "a header that is not a reply", [](int channel) { writeAll(channel, framed("not a reply")); },
            "it answered what is not a reply" },
        { "arrays of more bytes than its memory",
            [](int channel) {
                writeAll(channel,
                    framed(ModelHostMessages::encode(outputs({ { "y", DataType::float32, { 1 << 20, 1 << 10 } } }))));
            },
            "it answered what is not a reply: the arrays hold more than" },
        { "arrays whose bytes add up past 2^64",
            [&](int channel) {
                const ArrayHeader large { "z", DataType::float64, { 2, (1 << 30) - 1, (1 << 30) + 1 } };
                writeAll(channel, framed(ModelHostMessages::encode(outputs({ backing, large }))));
            },
            "it answered what is not a reply: the array z is too large" },
        // Each within what a reply may hold, and begun: its bytes are awaited.
        { "replies at once of more bytes than its memory",
            [&](int channel) {
                const ArrayHeader half { "z", DataType::float32, { 1 << 17 } };
                writeAll(channel, framed(ModelHostMessages::encode(outputs({ backing, half }))));
            },
            "its replies at once hold more than 1048576 bytes", 2 },
        { "a dimension past any array's",
            [](int channel) {
                writeAll(channel,
                    framed(ModelHostMessages::encode(
                        outputs({ { "y", DataType::float32, { 1, ModelHostMessages::largestDimension + 1 } } }))));
            },
            "has a dimension of" },
        { "an output twice",
            [&](int channel) {
                writeAll(channel, framed(ModelHostMessages::encode(outputs({ backing, backing }))));
            },
            "it answered an output twice" },
        { "a reply without the backed output",
            [](int channel) { writeAll(channel, framed(ModelHostMessages::encode(outputs({})))); },
            "it left out the backed output y" },
        { "the backed output in another shape",
            [](int channel) {
                writeAll(channel, framed(ModelHostMessages::encode(outputs({ { "y", DataType::float32, { 4 } } }))));
            },
            "it answered the output y other than its backing" },
        { "an input held that was not carried",
            [&](int channel) {
                HostReply reply = outputs({ backing });
                reply.held = { { "cache", DataType::float32, { 2 } } };
                writeAll(channel, framed(ModelHostMessages::encode(reply)) + backed);
            },
            "it answered the input cache held, which was not carried" },
        { "a new state where outputs were asked for",
            [](int channel) {
                HostReply reply;
                reply.kind = HostReply::Kind::state;
                reply.state = 7;
                writeAll(channel, framed(ModelHostMessages::encode(reply)));
            },
            "it answered what was not asked" },
        { "its end within a reply",
            [&](int channel) {
                writeAll(channel, framed(ModelHostMessages::encode(outputs({ backing }))) + "four");
                shutdown(channel, SHUT_WR);
            },
            "its process ended" },
    };
    for (const Case& c : cases) {
        // An area smaller than the backing: its bytes would come through the
        // channel.
        HostileProcess process(8);
        HostRequest request;
        request.method = "forward";
        request.backings = { backing };
        std::vector<std::thread> threads;
        std::atomic<int> stopped = 0;
        for (int index = 0; index < c.calls; ++index) {
            threads.emplace_back([&, index] {
                readRequest(process.channel(index), process.area(index));
                c.answer(process.channel(index));
            });
            threads.emplace_back([&] {
                try {
                    process.connection().call(request, {}, {});
                    ADD_FAILURE() << c.name << ": answered";
                } catch (const PlatformError& error) {
                    stopped += error.code() == ModelLoadFailure::stoppedCode;
                    EXPECT_EQ(error.code(), ModelLoadFailure::stoppedCode) << c.name << ": " << error.what();
                    EXPECT_NE(std::string(error.what()).find(process.file_.string() + " stopped"), std::string::npos)
                        << c.name << ": " << error.what();
                    EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos)
                        << c.name << ": " << error.what();
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        if (stopped < c.calls) {
            // Its process goes on, and would not answer again.
            continue;
        }
        EXPECT_TRUE(process.ended()) << c.name << ": its process did not end";
        try {
            process.connection().call(request, {}, {});
            ADD_FAILURE() << c.name << ": called after its end";
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.code(), ModelLoadFailure::stoppedCode) << c.name;
        }
    }
}

// A sound reply comes back dense, in the order of its header, whether its
// bytes crossed in the channel's area or (larger than it) through the
// channel; and a model's own failure leaves its process serving. The
// failure names the model's file and carries, of its process's words (as
// long as a reply's text may be), one short line of what failed and why.
TEST(ModelHostConnectionTest, ASoundReplyAndAModelsFailureLeaveItsProcessServing)
{
    const float values[] = { 1, 2, 3, 4, 5 };
    const std::string bytes(reinterpret_cast<const char*>(values), sizeof(values));
    std::string longest = "Model prediction failed: what failed\n";
    while (longest.size() < ModelHostMessages::longestText + 3 - 4) {
        longest += "\u00e9";
    }
    longest += "\nwhy";
    ASSERT_EQ(longest.size(), ModelHostMessages::longestText + 3);
    for (const std::size_t areaBytes : { TransferArea::defaultBytes, sizeof(values) - 1 }) {
        SCOPED_TRACE(areaBytes);
        HostileProcess process(areaBytes);
        std::thread answering([&] {
            readRequest(process.channel(), process.area());
            writeAll(process.channel(), framed(failedHeader(longest)));
            readRequest(process.channel(), process.area());
            const std::string header = framed(ModelHostMessages::encode(
                outputs({ { "y", DataType::float32, { 3 } }, { "z", DataType::float32, { 2 } } })));
            if (process.area().carries(bytes.size())) {
                std::memcpy(process.area().data(), bytes.data(), bytes.size());
                writeAll(process.channel(), header);
            } else {
                writeAll(process.channel(), header + bytes);
            }
        });
        HostRequest request;
        request.method = "forward";
        try {
            process.connection().call(request, {}, {});
            ADD_FAILURE() << "its failure answered";
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.domain(), "MLModel");
            EXPECT_EQ(error.code(), ModelLoadFailure::refusedCode);
            const std::string text = error.what();
            const std::string prefix = ModelLoadFailure::failedText(process.file_, "");
            EXPECT_EQ(text.substr(0, prefix.size()), prefix);
            const std::string words = text.substr(std::min(prefix.size(), text.size()));
            // The middle line is too long to keep; the first and the last
            // stay whole.
            EXPECT_EQ(words, "what failed ... why");
        }
        const auto second = process.connection().call(request, {}, {});
        answering.join();
        ASSERT_EQ(second.outputs.size(), 2u);
        EXPECT_EQ(second.outputs[0].leadingFloats(3), (std::vector<float> { 1, 2, 3 }));
        EXPECT_EQ(second.outputs[1].leadingFloats(2), (std::vector<float> { 4, 5 }));
        EXPECT_TRUE(process.running());
    }
}

// A process taken over may stop reading a prediction's request: cancelled,
// the prediction waits for it as for a model that does not return, as long
// again as the model's longest prediction (at least cancelGrace), then ends
// the process and throws CancellationError.
TEST(ModelHostConnectionTest, ACancelledPredictionWhoseRequestTheProcessDoesNotReadEndsIt)
{
    // Inputs beyond the area and the channel's socket buffers.
    HostileProcess process(8);
    const MultiArray input({ 1 << 20 }, DataType::float32);
    HostRequest request;
    request.method = "forward";
    request.inputs = { { "x", DataType::float32, {} } };
    CancellationSource cancel;
    auto predicting
        = std::async(std::launch::async, [&] { process.connection().call(request, { input }, cancel.token()); });
    // The request begun, the process reads no more.
    std::string prefix(8, '\0');
    ASSERT_EQ(recv(process.channel(), prefix.data(), prefix.size(), MSG_WAITALL), 8);
    const auto cancelled = std::chrono::steady_clock::now();
    cancel.cancel();
    const bool returned = predicting.wait_for(kHangGuard) == std::future_status::ready;
    const auto took = std::chrono::steady_clock::now() - cancelled;
    if (!returned) {
        // So that the prediction ends and the test with it.
        shutdown(process.channel(), SHUT_RDWR);
    }
    EXPECT_TRUE(returned) << "the prediction did not return once cancelled";
    EXPECT_THROW(predicting.get(), CancellationError);
    EXPECT_GE(took, ModelHostConnection::cancelGrace);
    EXPECT_TRUE(process.ended()) << "its process did not end";
    try {
        process.connection().call(request, { input }, {});
        ADD_FAILURE() << "called after its end";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.code(), ModelLoadFailure::stoppedCode) << error.what();
        EXPECT_NE(std::string(error.what()).find("a cancelled prediction did not return within"), std::string::npos)
            << error.what();
    }
}

// A channel's area is memory the model's process maps too: what either side
// writes the other reads, and the process cannot cut it short under the
// program's reads (which would end the program) nor grow it.
TEST(ModelHostConnectionTest, AChannelsAreaIsSharedAndItsSizeSealed)
{
    std::string fault;
    auto made = TransferArea::make(8192, fault);
    ASSERT_TRUE(made) << fault;
    const auto theirs = TransferArea::map(made->descriptor);
    ASSERT_TRUE(theirs);
    EXPECT_EQ(theirs->size(), 8192u);
    theirs->data()[8191] = std::byte { 42 };
    EXPECT_EQ(made->area.data()[8191], std::byte { 42 });
    for (const off_t size : { off_t { 0 }, off_t { 4096 }, off_t { 16384 } }) {
        errno = 0;
        EXPECT_NE(ftruncate(made->descriptor, size), 0) << size;
        EXPECT_EQ(errno, EPERM) << size;
    }
    close(made->descriptor);
}

// A request that computes nothing, for a new state or a state's held inputs,
// waits for its process no longer than transferTime, then ends it as
// stopped: a process stopped by a signal, or whose code loops, never
// answers. Cancelled, it waits as a cancelled prediction does; and waiting
// for a free channel, it gives up once cancelled.
TEST(ModelHostConnectionTest, ARequestForAStateEndsWithinItsBoundWhateverItsProcessDoes)
{
    using Clock = std::chrono::steady_clock;
    struct Case {
        const char* name;
        std::function<void(HostileProcess&, const HostedModel&, const Platform::CancellationToken&)> ask;
        bool cancelled;
        // Every channel taken by a prediction the process does not answer.
        bool channelsTaken;
        // What the call says, and how long it takes at least.
        std::string says;
        std::chrono::seconds atLeast;
        bool endsTheProcess;
    };
    const auto newState = [](HostileProcess&, const HostedModel& model, const Platform::CancellationToken& token) {
        model.makeState(token);
    };
    const auto heldInputs = [](HostileProcess& process, const HostedModel&, const Platform::CancellationToken& token) {
        HostedState(process.sharedConnection(), 1).heldInputs(token);
    };
    const auto transfer = ModelHostConnection::transferTime;
    const auto grace = ModelHostConnection::cancelGrace;
    const Case cases[] = {
        { "a new state never given", newState, false, false,
            "stopped: its process was ended: it gave no new state within 60 s", transfer, true },
        { "held inputs never given", heldInputs, false, false,
            "stopped: its process was ended: it gave no held inputs within 60 s", transfer, true },
        { "a new state cancelled", newState, true, false, "cancelled", grace, true },
        { "held inputs cancelled", heldInputs, true, false, "cancelled", grace, true },
        { "a new state cancelled while it waits for a channel", newState, true, true, "cancelled",
            std::chrono::seconds(0), false },
    };
    // At once: each of the first rows waits out its bound.
    std::vector<std::thread> rows;
    for (const Case& c : cases) {
        rows.emplace_back([&c] {
            HostileProcess process;
            const HostedModel model = modelOf(process);
            const int taken = c.channelsTaken ? ModelHostStart::channelCount : 0;
            std::vector<std::thread> predicting;
            for (int channel = 0; channel < taken; ++channel) {
                predicting.emplace_back(
                    [&] { outcomeOf([&] { model.prediction(DictionaryFeatureProvider(FeatureMap {}), {}, {}); }); });
                readRequest(process.channel(channel), process.area(channel));
            }
            CancellationSource cancel;
            std::thread cancelling([&] {
                if (!c.channelsTaken) {
                    readRequest(process.channel(), process.area());
                }
                if (c.cancelled) {
                    cancel.cancel();
                }
            });
            const auto asked = Clock::now();
            auto asking = std::async(
                std::launch::async, [&] { return outcomeOf([&] { c.ask(process, model, cancel.token()); }); });
            const bool returned = asking.wait_for(kHangGuard) == std::future_status::ready;
            const auto took = Clock::now() - asked;
            if (!returned) {
                // So that the call returns, and the row with it.
                process.end();
            }
            EXPECT_TRUE(returned) << c.name << ": it did not return within " << kHangGuard.count() << " s";
            const std::string outcome = asking.get();
            cancelling.join();
            EXPECT_NE(outcome.find(c.says), std::string::npos) << c.name << ": " << outcome;
            EXPECT_GE(took, c.atLeast) << c.name;
            // Else the row ended it itself.
            if (returned && c.endsTheProcess) {
                EXPECT_TRUE(process.ended()) << c.name << ": its process did not end";
            } else if (returned) {
                EXPECT_TRUE(process.running()) << c.name << ": its process ended";
            }
            process.end();
            for (std::thread& thread : predicting) {
                thread.join();
            }
        });
    }
    for (std::thread& row : rows) {
        row.join();
    }
}

// A state serves one prediction at a time: a second prediction, or a copy of
// its held inputs, while one is under way is refused, never run beside it
// (their renewals of what it carries would overwrite each other); once the
// first has its answer the state serves again.
TEST(ModelHostConnectionTest, AStateInUseRefusesASecondUse)
{
    HostileProcess process;
    const HostedModel model = modelOf(process);
    HostedState state(process.sharedConnection(), 1);
    state.carry("cacheOut", "cache");
    const ArrayHeader cache { "cache", DataType::float32, { 2 } };
    const Model& stateful = model;
    const auto predict = [&] { stateful.prediction(DictionaryFeatureProvider(FeatureMap {}), state); };
    const auto answerHolding = [&](int channel) {
        HostReply reply = outputs({});
        reply.held = { cache };
        writeAll(process.channel(channel), framed(ModelHostMessages::encode(reply)));
    };
    std::string first;
    std::thread predicting([&] { first = outcomeOf(predict); });
    readRequest(process.channel(), process.area());

    const std::string inUse = "The model state is in use by another prediction";
    EXPECT_EQ(outcomeOf(predict), inUse) << "a second prediction";
    EXPECT_EQ(outcomeOf([&] { state.heldInputs(); }), inUse) << "its held inputs";
    answerHolding(0);
    predicting.join();
    EXPECT_EQ(first, "answered");
    EXPECT_EQ(state.renewed(), std::set<std::string> { "cache" });

    std::thread answering([&] {
        readRequest(process.channel(), process.area());
        answerHolding(0);
    });
    EXPECT_EQ(outcomeOf(predict), "answered") << "once the first is answered";
    answering.join();
}

// A prediction with a state that fails, whether the model failed, an error
// came before its request or it was cancelled under way, leaves the state
// serving: the next prediction with it is answered, not refused as if the
// failed one still used it.
TEST(ModelHostConnectionTest, AFailedPredictionLeavesItsStateServing)
{
    struct Case {
        const char* name;
        // How the process answers the failing prediction's request; none:
        // no request comes.
        std::string answer;
        PredictionOptions options;
        bool cancelledUnderWay;
        std::string says;
    };
    const Case cases[] = {
        { "the model failed", framed(failedHeader("Model prediction failed: it broke")), {}, false,
            "failed: it broke" },
        { "a backing without storage", "", { { { "y", MultiArray() } } }, false, "has no array storage" },
        { "cancelled under way", holding({}), {}, true, "cancelled" },
    };
    for (const Case& c : cases) {
        HostileProcess process;
        const HostedModel model = modelOf(process);
        const Model& stateful = model;
        HostedState state(process.sharedConnection(), 1);
        CancellationSource cancel;
        std::thread answering([&] {
            if (c.answer.empty()) {
                return;
            }
            readRequest(process.channel(), process.area());
            if (c.cancelledUnderWay) {
                cancel.cancel();
            }
            writeAll(process.channel(), c.answer);
        });
        const std::string failed = outcomeOf(
            [&] { stateful.prediction(DictionaryFeatureProvider(FeatureMap {}), state, c.options, cancel.token()); });
        answering.join();
        EXPECT_NE(failed.find(c.says), std::string::npos) << c.name << ": " << failed;
        EXPECT_EQ(outcomeAnswered(process, holding({}),
                      [&] { stateful.prediction(DictionaryFeatureProvider(FeatureMap {}), state); }),
            "answered")
            << c.name << ": the next prediction";
    }
}

// What a process answers as a state's held inputs must be what the state
// holds as its predictions answered: each carried input it renewed, in the
// type and shape it was renewed in. Any other answer ends the process; after
// a prediction whose answer is not known (cancelled or failed, say) only the
// names of the carried inputs are known.
TEST(ModelHostConnectionTest, HeldInputsOtherThanTheStateHoldsEndItsProcess)
{
    const ArrayHeader cache { "cache", DataType::float32, { 2 } };
    // What the state's last prediction told of what it holds.
    enum class Last { answered, noted, failed };
    struct Case {
        const char* name;
        Last last;
        std::vector<ArrayHeader> answered;
        // Empty: accepted.
        std::string says;
    };
    const Case cases[] = {
        { "as held", Last::answered, { cache }, "" },
        { "in another shape", Last::answered, { { "cache", DataType::float32, { 3 } } },
            "it answered the held input cache other than its state holds it" },
        { "in another type", Last::answered, { { "cache", DataType::int32, { 2 } } },
            "it answered the held input cache other than its state holds it" },
        { "one it does not hold", Last::answered, { cache, { "other", DataType::float32, { 2 } } },
            "it answered the held input other, which its state does not hold" },
        { "leaving out one it holds", Last::answered, {}, "it left out held inputs of its state" },
        { "after an unknown answer, in another shape", Last::noted, { { "cache", DataType::float32, { 3 } } }, "" },
        { "after an unknown answer, one never carried", Last::noted, { { "other", DataType::float32, { 2 } } },
            "it answered the held input other, which is not carried" },
        // Its process may have renewed the cache before it failed.
        { "after a failed prediction, in another shape", Last::failed, { { "cache", DataType::float32, { 3 } } }, "" },
    };
    for (const Case& c : cases) {
        HostileProcess process;
        HostedState state(process.sharedConnection(), 1);
        state.carry("cacheOut", "cache");
        if (c.last == Last::failed) {
            const HostedModel model = modelOf(process);
            const Model& stateful = model;
            const auto predict = [&] { stateful.prediction(DictionaryFeatureProvider(FeatureMap {}), state); };
            ASSERT_EQ(outcomeAnswered(process, holding({ cache }), predict), "answered") << c.name;
            ASSERT_NE(outcomeAnswered(process, framed(failedHeader("Model prediction failed: it broke")), predict),
                "answered")
                << c.name;
        } else {
            state.noteAnswered({ cache });
            if (c.last == Last::noted) {
                state.noteUnanswered();
            }
        }
        std::thread answering([&] {
            readRequest(process.channel(), process.area());
            // Their bytes lie in the channel's area.
            writeAll(process.channel(), framed(ModelHostMessages::encode(outputs(c.answered))));
        });
        const std::string outcome = outcomeOf([&] { state.heldInputs(); });
        answering.join();
        if (c.says.empty()) {
            EXPECT_EQ(outcome, "answered") << c.name;
            EXPECT_TRUE(process.running()) << c.name;
            continue;
        }
        EXPECT_NE(outcome.find("stopped: its process was ended: " + c.says), std::string::npos)
            << c.name << ": " << outcome;
        EXPECT_TRUE(process.ended()) << c.name << ": its process did not end";
    }
}

// A load is held to its processor time by the program as well as by the
// kernel's limit, which is the process's own: one taken over may lift it.
// A process that computes with no limit at all is ended once it has taken
// that time, long before its wall time, whether it computes before its
// answer or after the answer's first byte. Only a machine too busy to give
// it that time before the load's other bounds (its clock; 60 s for the rest
// of an answer begun) lets one of those end it first.
TEST(ModelHostConnectionTest, ALoadThatLiftedItsOwnProcessorLimitIsEndedAtItAllTheSame)
{
    const ModelHostLimits limits { std::chrono::seconds(1), kHangGuard, std::uint64_t { 1 } << 20 };
    // The program looks at a load's processor time this often.
    constexpr double lookSeconds = 0.1;
    for (const bool answerBegun : { false, true }) {
        SCOPED_TRACE(answerBegun ? "computing after its answer's first byte" : "computing before its answer");
        HostileProcess process(TransferArea::defaultBytes, true, limits);
        if (answerBegun) {
            writeAll(process.channel(), std::string(1, '\0'));
        }
        std::string says;
        try {
            process.connection().awaitLoad();
            ADD_FAILURE() << "loaded";
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.code(), ModelLoadFailure::refusedCode) << error.what();
            says = error.what();
        }
        ASSERT_TRUE(process.ended()) << "its process did not end";
        const double took = process.processorSecondsTaken();
        if (says.find("its load did not end within 1 s of processor time") == std::string::npos) {
            EXPECT_LT(took, 1.0 + lookSeconds) << "it had its processor time, yet was ended for: " << says;
        }
    }
}

// A load's answer is held to the load's clock to its last byte: one begun
// and then left is ended at the clock, not only once its transfer stalled.
TEST(ModelHostConnectionTest, ALoadWhoseAnswerBeganIsEndedAtItsClock)
{
    using Clock = std::chrono::steady_clock;
    const ModelHostLimits limits { kHangGuard, std::chrono::seconds(1), std::uint64_t { 1 } << 20 };
    HostileProcess process(TransferArea::defaultBytes, false, limits);
    writeAll(process.channel(), std::string(1, '\0'));
    const auto began = Clock::now();
    const std::string outcome = outcomeOf([&] { process.connection().awaitLoad(); });
    EXPECT_TRUE(outcome.ends_with(": its load did not end within 1 s")) << outcome;
    EXPECT_LT(Clock::now() - began, ModelHostConnection::transferTime) << "it was ended only as a stalled transfer";
    EXPECT_TRUE(process.ended()) << "its process did not end";
}
