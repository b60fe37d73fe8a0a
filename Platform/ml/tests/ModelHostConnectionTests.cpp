#include "Platform/ml/ModelHostConnection.h"

#include "Platform/PlatformError.h"
#include "Platform/ml/ModelHostMessages.h"
#include "Platform/ml/ModelLoadFailure.h"
#include "Platform/testing/HangGuard.h"
#include "Platform/testing/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/prctl.h>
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

// The header of a failed reply of `text` whole, which ModelHostMessages
// would cut.
std::string failedHeader(const std::string& text)
{
    const auto number = [](std::uint64_t value) {
        std::string bytes(8, '\0');
        for (std::size_t i = 0; i < 8; ++i) {
            bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
        }
        return bytes;
    };
    // Its kind, its text, no methods, no state, no outputs, nothing held.
    return number(static_cast<std::uint64_t>(HostReply::Kind::failed)) + number(text.size()) + text + number(0)
        + number(0) + number(0) + number(0);
}

// A model's process taken over by its model's code: the program's side of
// its channels and their areas of `areaBytes`, and a process that stands for
// it (a child that only waits), whose end the program watches and which it
// ends.
class HostileProcess {
public:
    explicit HostileProcess(std::size_t areaBytes = TransferArea::defaultBytes)
    {
        child_ = fork();
        if (child_ == 0) {
            // Not past a test program that crashed: it would hold its output.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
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
        connection_ = std::make_unique<ModelHostConnection>(file_, limits_, server_, std::move(started));
    }

    ~HostileProcess()
    {
        connection_.reset();
        for (const int socket : theirs_) {
            close(socket);
        }
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }

    ModelHostConnection& connection() { return *connection_; }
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

    const std::filesystem::path file_ = "/models/Hostile.mlmodelc/model.pt";
    // What the program takes a reply's arrays to hold at most.
    const ModelHostLimits limits_ { std::chrono::seconds(20), std::chrono::seconds(60), std::uint64_t { 1 } << 20 };

private:
    ModelServerConnection server_ { "/nonexistent/corvale-model-server" };
    pid_t child_ = -1;
    std::vector<int> theirs_;
    std::vector<TransferArea> areas_;
    std::unique_ptr<ModelHostConnection> connection_;
};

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
                reply.held = { "cache" };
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
