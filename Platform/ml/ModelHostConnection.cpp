/*
 * Runs one model's separate process from this side. A call takes a free Channel and sends a framed
 * request with its input bytes, through the channel's shared TransferArea when they fit and
 * otherwise over the socket. It then waits for a reply header, checks it against the request and
 * copies the outputs into MultiArrays this side owns. Every wait goes through Channel::wait, which
 * polls the socket, an eventfd rung on cancellation and the process's pidfd, and asks a Patience
 * when to give up. A broken protocol, a stall or the process's end goes through stop, stopLate or
 * stopOnItsEnd, which record a reason in stopped_ under mutex_, kill the process, shut every
 * channel and throw, so later calls fail in takeChannel. awaitLoad reads the load's answer on the
 * first channel under wall-time, processor-time and transfer-time limits.
 */
#include "Platform/ml/ModelHostConnection.h"

#include "Platform/PlatformError.h"
#include "Platform/ml/FailureExcerpt.h"
#include "Platform/ml/ModelLoadFailure.h"
#include "Platform/ml/StridedCopy.h"
#include "Platform/ml/TransferArea.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stop_token>
#include <string_view>

namespace Platform::ml {

namespace {

// How long an ended process may take to be gone, once killed.
constexpr std::chrono::seconds kEndingTime { 30 };

// How often a load's processor time is looked at: a load taken over that
// lifted the kernel's limit computes on at most its bound of threads for no
// longer than this past it.
constexpr std::chrono::milliseconds kProcessorTimeLook { 100 };

// How a wait on a channel ended; overlong: what came is longer than any
// header.
enum class Wait { ready, deadline, processEnded, overlong };

// How a model's process begins the words of a prediction it failed, which
// the program's error says itself.
constexpr std::string_view kFailedPrefix = "Model prediction failed: ";

// Whole seconds for the reasons' text: 60 s gives "60 s".
std::string seconds(std::chrono::seconds time)
{
    return std::to_string(time.count()) + " s";
}

} // namespace

// When a call's waits on its process give up: at its deadline (none: as
// long as the model computes), and once its token is cancelled, as long
// again as the model's longest prediction (at least cancelGrace) after.
class ModelHostConnection::Patience {
public:
    // A wait no token cancels, ended at `deadline` for `overdue`.
    Patience(Clock::time_point deadline, std::string overdue)
        : deadline_(deadline)
        , overdue_(std::move(overdue))
    {
    }

    // A call's wait has no deadline until the token is cancelled or limitTo sets one. The token
    // and the atomic are held by pointer, so both must outlive this object.
    Patience(const CancellationToken& token, const std::atomic<std::int64_t>& longestMilliseconds)
        : token_(&token)
        , longestMilliseconds_(&longestMilliseconds)
    {
    }

    // stopLate reads this to say how long a cancelled call was allowed. It is empty only when
    // nothing set a deadline.
    std::optional<Clock::time_point> deadline() const { return deadline_; }
    // True only once woken() has seen the token cancelled. call() and stopLate use it to throw
    // CancellationError instead of the stopped error.
    bool cancelled() const { return cancelled_; }
    // Why the process is ended when the deadline passes uncancelled.
    const std::string& overdue() const { return overdue_; }

    // Gives up as at the deadline, for `overdue`, once `passed` says so:
    // for a limit the clock does not show (processor time), looked at every
    // `every`.
    void watch(std::chrono::milliseconds every, std::function<bool()> passed, std::string overdue)
    {
        lookEvery_ = every;
        // The first look is one period out, so processor time is first checked `every` after
        // watch, not at once.
        nextLook_ = Clock::now() + every;
        watched_ = std::move(passed);
        watchedOverdue_ = std::move(overdue);
    }

    // Whether the wait is to give up now.
    bool over()
    {
        const auto now = Clock::now();
        // The watched test runs at most once a period, not on every wake. With every = 100 ms, a
        // wake 30 ms after the last look skips it. Once it passes, it is cleared and the deadline
        // moves to now, so this same call returns true with the watched reason.
        if (watched_ && now >= nextLook_) {
            nextLook_ = now + lookEvery_;
            if (watched_()) {
                watched_ = nullptr;
                deadline_ = now;
                overdue_ = watchedOverdue_;
            }
        }
        // Without a deadline, time alone never ends the wait.
        return deadline_ && now >= *deadline_;
    }

    // How long a wait may sleep before it looks again: -1 for as long as it
    // takes. At most 60 s at a time, which poll's milliseconds hold.
    int sleepMilliseconds() const
    {
        std::optional<Clock::time_point> wake = deadline_;
        // The sleep ends at whichever comes first, the deadline or the next look, so a watched
        // wait wakes at least once a period even with no deadline.
        if (watched_ && (!wake || nextLook_ < *wake)) {
            wake = nextLook_;
        }
        if (!wake) {
            return -1;
        }
        // Rounded up so the wait does not wake just short of its deadline and spin, and clamped to
        // 0 once it has passed. 1.2 ms left gives 2, and 90 s left gives 60000; Channel::wait asks
        // again after each poll.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wake - Clock::now()).count();
        return static_cast<int>(std::clamp<std::int64_t>(left, 0, 60'000));
    }

    // The channel's waits were woken: its token may be cancelled.
    void woken()
    {
        // The first cancelled wake is the only one that acts. A wake while the token is not yet
        // cancelled changes nothing.
        if (cancelled_ || token_ == nullptr || !token_->isCancelled()) {
            return;
        }
        cancelled_ = true;
        const auto longest = std::chrono::milliseconds(longestMilliseconds_->load());
        // The grace starts at the cancellation. A longest prediction of 25000 ms gives up 25 s
        // later, and one of 3000 ms gives cancelGrace, 10 s. limitTo only shortens, so an earlier
        // deadline stays.
        limitTo(Clock::now() + std::max<Clock::duration>(cancelGrace, longest), overdue_);
    }

    void limitTo(Clock::time_point deadline, const std::string& overdue)
    {
        // Only an earlier deadline replaces the current one, together with its reason. The reason
        // shown is then always that of the limit that ran out first.
        if (!deadline_ || deadline < *deadline_) {
            deadline_ = deadline;
            overdue_ = overdue;
        }
    }

private:
    const CancellationToken* token_ = nullptr;
    const std::atomic<std::int64_t>* longestMilliseconds_ = nullptr;
    // Empty: no time limit at all.
    std::optional<Clock::time_point> deadline_;
    std::string overdue_;
    bool cancelled_ = false;
    // Set by watch() and cleared once it has passed, so it is never run again.
    std::function<bool()> watched_;
    std::chrono::milliseconds lookEvery_ { 0 };
    Clock::time_point nextLook_;
    std::string watchedOverdue_;
};

// One channel: the socket, its area, and an eventfd that wakes its waiting
// call when the call's token is cancelled.
class ModelHostConnection::Channel {
public:
    // Owns `socket`, which it closes, and the eventfd, but not `process`, which the connection
    // closes. If eventfd fails, wake_ is -1, and poll ignores a negative descriptor.
    Channel(int socket, TransferArea area, int process)
        : socket_(socket)
        , area_(std::move(area))
        , wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
        , process_(process)
    {
        // Non-blocking, so receive and send return on EAGAIN and fall back to wait instead of
        // blocking past the patience.
        fcntl(socket_, F_SETFL, fcntl(socket_, F_GETFL) | O_NONBLOCK);
    }

    ~Channel()
    {
        close(socket_);
        if (wake_ >= 0) {
            close(wake_);
        }
    }

    // Nothing more is read or written: a process that floods its channel
    // finds it closed.
    void shutDown() const { ::shutdown(socket_, SHUT_RDWR); }

    const TransferArea& area() const { return area_; }

    void wake() const
    {
        // Adds one to the eventfd counter. A count already pending wakes poll just the same, so
        // the write's result is not needed.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof(one));
    }

    // Waits until the socket is ready for `events`, or the process ended, or
    // `patience` ran out (Wait::deadline).
    Wait wait(short events, Patience& patience) const
    {
        for (;;) {
            // Checked before every poll, so a deadline set by limitTo or woken() between polls
            // takes effect at once.
            if (patience.over()) {
                return Wait::deadline;
            }
            // Three descriptors: the socket for `events`, the eventfd for cancellation, and the
            // pidfd, which becomes readable when the process exits.
            pollfd watched[3] = { { socket_, events, 0 }, { wake_, POLLIN, 0 }, { process_, POLLIN, 0 } };
            // A failed poll, such as one interrupted by a signal, just loops, and over() then
            // decides whether time ran out.
            if (poll(watched, 3, patience.sleepMilliseconds()) < 0) {
                continue;
            }
            // The eventfd is drained so it stops waking poll, and Patience decides whether the
            // token is now cancelled. The loop then goes on unless the socket is also ready.
            if (watched[1].revents != 0) {
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t read = ::read(wake_, &count, sizeof(count));
                patience.woken();
            }
            // What the process wrote before it ended is still read.
            if ((watched[0].revents & events) != 0) {
                return Wait::ready;
            }
            // A hang-up or error on the socket, or the pidfd firing, ends the wait, but only when
            // the socket is not also ready for `events`.
            if ((watched[0].revents & (POLLHUP | POLLERR)) != 0 || watched[2].revents != 0) {
                return Wait::processEnded;
            }
        }
    }

    // Reads exactly `bytes`; Wait::ready once read.
    Wait receive(void* destination, std::size_t bytes, Patience& patience) const
    {
        auto* at = static_cast<char*>(destination);
        while (bytes > 0) {
            // Reads whatever is there. A short read advances `at` and loops for the rest.
            const ssize_t count = recv(socket_, at, bytes, MSG_DONTWAIT);
            if (count > 0) {
                at += count;
                bytes -= static_cast<std::size_t>(count);
                continue;
            }
            // Zero bytes means the process closed its end. Any error but EAGAIN or EINTR is taken
            // as its end too.
            if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
                return Wait::processEnded;
            }
            // Waits only when the socket had nothing. One patience covers every part of the read,
            // so all of them count against a single deadline.
            if (const Wait waited = wait(POLLIN, patience); waited != Wait::ready) {
                return waited;
            }
        }
        return Wait::ready;
    }

    // The next message's header.
    Wait receiveHeader(std::string& header, Patience& patience) const
    {
        unsigned char prefix[ModelHostMessages::prefixBytes];
        if (const Wait waited = receive(prefix, sizeof(prefix), patience); waited != Wait::ready) {
            return waited;
        }
        // The prefix gives the header's length. Any length over longestHeader is refused before
        // allocating, so no prefix can make this side hold more than that.
        const std::uint64_t length = ModelHostMessages::headerLength(prefix);
        if (length > ModelHostMessages::longestHeader) {
            return Wait::overlong;
        }
        header.assign(length, '\0');
        return receive(header.data(), header.size(), patience);
    }

    // Sends every piece, as fast as the process reads them.
    Wait send(std::vector<iovec> pieces, Patience& patience) const
    {
        // `first` is the first piece not yet wholly sent. `pieces` is taken by value because
        // partial sends rewrite its entries.
        std::size_t first = 0;
        while (first < pieces.size()) {
            msghdr message {};
            message.msg_iov = pieces.data() + first;
            // sendmsg takes at most IOV_MAX pieces at a time, and the rest go in later rounds.
            message.msg_iovlen = std::min<std::size_t>(pieces.size() - first, IOV_MAX);
            // With MSG_NOSIGNAL, a closed peer gives EPIPE, which is read below as the process's
            // end, instead of a SIGPIPE to this program.
            ssize_t sent = sendmsg(socket_, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent < 0) {
                if (errno != EAGAIN && errno != EINTR) {
                    return Wait::processEnded;
                }
                if (const Wait waited = wait(POLLOUT, patience); waited != Wait::ready) {
                    return waited;
                }
                continue;
            }
            // Drops every piece sent whole, then trims the one sent in part. With pieces of 10 and
            // 20 bytes and 15 sent, the first is dropped and the second starts 5 bytes in with 15
            // left.
            while (first < pieces.size() && static_cast<std::size_t>(sent) >= pieces[first].iov_len) {
                sent -= static_cast<ssize_t>(pieces[first].iov_len);
                ++first;
            }
            if (first < pieces.size()) {
                pieces[first].iov_base = static_cast<char*>(pieces[first].iov_base) + sent;
                pieces[first].iov_len -= static_cast<std::size_t>(sent);
            }
        }
        return Wait::ready;
    }

private:
    const int socket_;
    const TransferArea area_;
    const int wake_;
    const int process_;
};

// The reply budget is the smaller of the memory limit and replyBudget, so a 64 MB memory limit
// caps all replies in flight at 64 MB. Every channel starts free.
ModelHostConnection::ModelHostConnection(std::filesystem::path file, const ModelHostLimits& limits,
    ModelServerConnection& server, ModelServerConnection::Started started)
    : file_(std::move(file))
    , limits_(limits)
    , server_(server)
    , pid_(started.pid)
    , process_(started.process)
    , replyBudget_(std::min(limits.memoryBytes, replyBudget))
    , busy_(started.channels.size(), false)
{
    // Channel i takes area i. areas.at throws std::out_of_range when there are fewer areas than
    // channels.
    for (std::size_t index = 0; index < started.channels.size(); ++index) {
        channels_.push_back(
            std::make_unique<Channel>(started.channels[index], std::move(started.areas.at(index)), process_));
    }
}

ModelHostConnection::~ModelHostConnection()
{
    // The server forgets the pid before the kill. The channels, whose waits poll process_, are
    // destroyed before the pidfd is closed.
    server_.forget(pid_);
    // Its server reaps it.
    syscall(SYS_pidfd_send_signal, process_, SIGKILL, nullptr, 0);
    channels_.clear();
    close(process_);
}

std::vector<std::string> ModelHostConnection::awaitLoad()
{
    // The load answers on the first channel only.
    const Channel& channel = *channels_.front();
    Patience patience(Clock::now() + limits_.wallTime, "its load did not end within " + seconds(limits_.wallTime));
    // To its last byte: a load that answers one and computes on is a load
    // all the same.
    patience.watch(
        kProcessorTimeLook, [this] { return pastProcessorTime(); }, "its load " + pastProcessorTimeText());
    std::string header;
    // Once the first byte is ready, the rest must come within transferTime. limitTo keeps an
    // earlier wall-time deadline: with a 120 s wall time and an answer starting at 100 s, it must
    // end by 120 s, not 160 s.
    Wait waited = channel.wait(POLLIN, patience);
    if (waited == Wait::ready) {
        patience.limitTo(Clock::now() + transferTime,
            "its load's answer did not end within " + seconds(transferTime) + " of its start");
        waited = channel.receiveHeader(header, patience);
    }
    // Killed before its end is described, so endedReason's wait on the pidfd sees it go. On a
    // deadline, the patience's reason (wall, processor or transfer time) is used instead of the
    // ended text.
    if (waited == Wait::deadline || waited == Wait::processEnded) {
        syscall(SYS_pidfd_send_signal, process_, SIGKILL, nullptr, 0);
        const std::string ended = endedReason("its load");
        const std::string reason = waited == Wait::deadline ? patience.overdue() : ended;
        noteEnded(reason);
        ModelLoadFailure::raise(file_, reason);
    }
    HostReply reply;
    try {
        // An overlong header is folded into the same failed reply as a malformed one. Both then
        // kill the process below with refusedCode.
        if (waited == Wait::overlong) {
            throw HostMessageError("its answer is too long");
        }
        reply = ModelHostMessages::decodeReply(header, 0);
    } catch (const HostMessageError& error) {
        reply.kind = HostReply::Kind::failed;
        reply.text = std::string("its load answered what is not an answer: ") + error.what();
    }
    // Only a loaded answer keeps the process. Any other answer kills it and records its text, so
    // later calls fail with it.
    if (reply.kind == HostReply::Kind::loaded) {
        return reply.methods;
    }
    syscall(SYS_pidfd_send_signal, process_, SIGKILL, nullptr, 0);
    noteEnded(reply.text);
    // Its own words, naming the file as the loader's errors do.
    const std::string prefix = ModelLoadFailure::text(file_, "");
    // The file is not named twice when the process's own text already begins with the loader's
    // prefix.
    const std::string text = reply.text.rfind(prefix, 0) == 0 ? reply.text : ModelLoadFailure::text(file_, reply.text);
    throw PlatformError("MLModel",
        reply.kind == HostReply::Kind::unavailable ? ModelLoadFailure::serverUnavailableCode
                                                   : ModelLoadFailure::refusedCode,
        text);
}

ModelHostConnection::Reply ModelHostConnection::call(
    HostRequest request, const std::vector<MultiArray>& inputs, const CancellationToken& token)
{
    const std::size_t index = takeChannel(token);
    const Channel& channel = *channels_[index];
    // Gives the channel back on every way out of call, throws included, so a failed call never
    // leaves its channel busy.
    struct GiveBack {
        ModelHostConnection& connection;
        std::size_t index;
        ~GiveBack() { connection.giveBack(index); }
    } giveBack { *this, index };
    {
        const std::lock_guard lock(mutex_);
        // Takes every state dropped since the last request and leaves the list empty. Each drop is
        // then sent once, with whichever request goes next on any channel.
        request.droppedStates.swap(droppedStates_);
    }
    const auto began = Clock::now();
    Patience patience(token, longestPredictionMilliseconds_);
    if (request.kind != HostRequest::Kind::predict) {
        // Nothing to compute: only copying, which a process that stopped
        // (a signal, its code looping) never ends.
        patience.limitTo(began + transferTime,
            std::string(
                request.kind == HostRequest::Kind::makeState ? "it gave no new state" : "it gave no held inputs")
                + " within " + seconds(transferTime));
    }
    // While this callback is registered, cancelling the token rings this channel's eventfd, so a
    // poll in progress wakes at once. It is deregistered when call returns or throws.
    const std::stop_callback wakeOnCancel(token.stopToken(), [&] { channel.wake(); });
    send(channel, request, inputs, patience, began);
    awaitReply(channel, patience, began);
    Reply reply = receiveReply(channel, request, patience, began);
    // Checked after the reply: a cancelled call whose reply still came in time throws
    // CancellationError and discards the reply.
    if (patience.cancelled()) {
        throw CancellationError();
    }
    if (reply.reply.kind == HostReply::Kind::failed) {
        throw failure(reply.reply.text);
    }
    if (request.kind == HostRequest::Kind::predict) {
        // Only predictions feed the time that cancellation's grace is based on. The
        // compare-exchange loop only raises it, so calls running at once keep the maximum. With
        // 800 stored and this call taking 1200, it becomes 1200, and a later 900 leaves it.
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count();
        std::int64_t longest = longestPredictionMilliseconds_.load();
        while (took > longest && !longestPredictionMilliseconds_.compare_exchange_weak(longest, took)) { }
    }
    return reply;
}

void ModelHostConnection::send(const Channel& channel, HostRequest& request, const std::vector<MultiArray>& inputs,
    Patience& patience, Clock::time_point began)
{
    // Each header takes its type and shape from the array. request.inputs must have at least as
    // many entries as `inputs`.
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        request.inputs[i].type = inputs[i].dataType();
        request.inputs[i].shape = inputs[i].shape();
    }
    // The framed header is always the first piece.
    std::string frame = ModelHostMessages::framed(ModelHostMessages::encode(request));
    std::vector<iovec> pieces { { frame.data(), frame.size() } };
    // The input bytes, dense: an array of other strides is copied once.
    std::vector<std::vector<std::byte>> packed;
    // The area is used only when all inputs fit together. Then every input is copied into it
    // densely in order, and only the header crosses the socket. Otherwise dense arrays are sent
    // from their own memory and strided ones are packed first.
    const bool inArea = channel.area().carries(ModelHostMessages::bytesOf(request.inputs));
    std::byte* at = channel.area().data();
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const MultiArray& array = inputs[i];
        const std::uint64_t bytes = request.inputs[i].byteCount();
        // An empty array adds nothing on either path.
        if (bytes == 0) {
            continue;
        }
        if (inArea) {
            copyDense(array, at, bytes);
            at += bytes;
        } else if (array.isDense()) {
            pieces.push_back({ array.dataPointer(), bytes });
        } else {
            // `packed` keeps the copies alive until channel.send returns. Each inner vector's
            // buffer stays put even as the outer vector grows.
            packed.emplace_back(bytes);
            copyDense(array, packed.back().data(), bytes);
            pieces.push_back({ packed.back().data(), bytes });
        }
    }
    const Wait waited = channel.send(std::move(pieces), patience);
    // stopLate and stopOnItsEnd both throw, so a deadline never reaches the second check.
    if (waited == Wait::deadline) {
        stopLate(patience, began);
    }
    if (waited != Wait::ready) {
        stopOnItsEnd("its process");
    }
}

void ModelHostConnection::copyDense(const MultiArray& array, std::byte* destination, std::uint64_t bytes)
{
    if (array.isDense()) {
        // A dense array is one copy of `bytes`, and any other goes element by element through
        // StridedCopy.
        std::memcpy(destination, array.dataPointer(), bytes);
    } else {
        StridedCopy::toDense(array, destination);
    }
}

void ModelHostConnection::awaitReply(const Channel& channel, Patience& patience, Clock::time_point began)
{
    // No limit of its own: a prediction computes for as long as its patience allows, and only the
    // reply's first byte ends this wait.
    const Wait waited = channel.wait(POLLIN, patience);
    if (waited == Wait::deadline) {
        stopLate(patience, began);
    }
    if (waited != Wait::ready) {
        stopOnItsEnd("its process");
    }
}

ModelHostConnection::Reply ModelHostConnection::receiveReply(
    const Channel& channel, const HostRequest& request, Patience& patience, Clock::time_point began)
{
    // From the reply's first byte, the rest has transferTime. An earlier deadline, such as the one
    // call() set for a request that computes nothing, stays.
    patience.limitTo(
        Clock::now() + transferTime, "its reply did not end within " + seconds(transferTime) + " of its start");
    std::string header;
    const Wait waited = channel.receiveHeader(header, patience);
    // An overlong header breaks the protocol, so the process is stopped with that reason rather
    // than treated as having ended.
    if (waited == Wait::overlong) {
        stop("it answered more than a reply holds");
    }
    if (waited == Wait::deadline) {
        stopLate(patience, began);
    }
    if (waited != Wait::ready) {
        stopOnItsEnd("its process");
    }
    Reply reply;
    try {
        reply.reply = ModelHostMessages::decodeReply(header, replyBudget_);
    } catch (const HostMessageError& error) {
        stop(std::string("it answered what is not a reply: ") + error.what());
    }
    // Checked before any output bytes are read or allocated, so a reply that does not match its
    // request ends the process first.
    checkReply(request, reply.reply);
    const std::uint64_t replyBytes = ModelHostMessages::bytesOf(reply.reply.outputs);
    // Reserved before any output is allocated. Held gives the bytes back when this function
    // returns or throws.
    holdReplyBytes(replyBytes);
    // Counted until the caller has them, however the reply ends.
    struct Held {
        std::atomic<std::uint64_t>& inFlight;
        std::uint64_t bytes;
        ~Held() { inFlight -= bytes; }
    } held { replyBytesInFlight_, replyBytes };
    // Copied out of the area as the process left them: it may write there
    // still, but what this program keeps is its own.
    const bool inArea = channel.area().carries(replyBytes);
    const std::byte* at = channel.area().data();
    for (const ArrayHeader& output : reply.reply.outputs) {
        const std::uint64_t bytes = output.byteCount();
        // At least one byte, so an empty output still gets a pointer that is not null and is not
        // mistaken for a failed allocation.
        void* data = std::malloc(std::max<std::uint64_t>(bytes, 1));
        if (data == nullptr) {
            stop("its reply is larger than this program can hold");
        }
        // Owns `data` from here: the reader's bounds on a shape are within
        // the array's, which takes every output that decoded.
        MultiArray array(data, output.shape, output.type, denseStrides(output.shape), &std::free);
        if (inArea) {
            std::memcpy(data, at, bytes);
            at += bytes;
        } else if (const Wait received = channel.receive(data, bytes, patience); received == Wait::deadline) {
            stopLate(patience, began);
        } else if (received != Wait::ready) {
            stopOnItsEnd("its process");
        }
        reply.outputs.push_back(std::move(array));
    }
    return reply;
}

void ModelHostConnection::holdReplyBytes(std::uint64_t bytes)
{
    // Compares the bytes with the room left, not inFlight + bytes with the budget, so a huge count
    // cannot wrap. inFlight never passes replyBudget_, so the subtraction cannot wrap either. With
    // a 256 MiB budget and 200 MiB in flight, 60 MiB is refused and 50 MiB is counted. The
    // compare-exchange retries with the fresh total when another call changed it.
    std::uint64_t inFlight = replyBytesInFlight_.load();
    do {
        if (bytes > replyBudget_ - inFlight) {
            stop("its replies at once hold more than " + std::to_string(replyBudget_) + " bytes");
        }
    } while (!replyBytesInFlight_.compare_exchange_weak(inFlight, inFlight + bytes));
}

PlatformError ModelHostConnection::failure(const std::string& words) const
{
    // Strips the process's own prefix so failedText does not say it twice, and FailureExcerpt then
    // caps the words at longestFailureText.
    const std::string_view said = std::string_view(words).starts_with(kFailedPrefix)
        ? std::string_view(words).substr(kFailedPrefix.size())
        : std::string_view(words);
    return PlatformError("MLModel", ModelLoadFailure::refusedCode,
        ModelLoadFailure::failedText(file_, FailureExcerpt::of(said, longestFailureText)));
}

void ModelHostConnection::dropState(std::uint64_t state)
{
    // Only queued: the next request on any channel carries it.
    const std::lock_guard lock(mutex_);
    droppedStates_.push_back(state);
}

void ModelHostConnection::checkReply(const HostRequest& request, const HostReply& reply)
{
    // A failed reply skips every check, and call() turns its text into the refused error.
    if (reply.kind == HostReply::Kind::failed) {
        return;
    }
    // makeState must be answered with a state, and every other request with outputs.
    const auto expected
        = request.kind == HostRequest::Kind::makeState ? HostReply::Kind::state : HostReply::Kind::outputs;
    if (reply.kind != expected) {
        stop("it answered what was not asked");
    }
    // State 0 is refused as no state at all.
    if (reply.kind == HostReply::Kind::state && reply.state == 0) {
        stop("it answered a state that is none");
    }
    std::vector<std::string> names;
    for (const ArrayHeader& output : reply.outputs) {
        names.push_back(output.name);
    }
    // Duplicates are found by sorting the names and looking for equal neighbours.
    std::sort(names.begin(), names.end());
    if (std::adjacent_find(names.begin(), names.end()) != names.end()) {
        stop("it answered an output twice");
    }
    std::vector<std::string> held;
    for (const ArrayHeader& input : reply.held) {
        held.push_back(input.name);
    }
    std::sort(held.begin(), held.end());
    if (std::adjacent_find(held.begin(), held.end()) != held.end()) {
        stop("it answered a held input twice");
    }
    // Every input the process says it holds must be one the request carried.
    for (const std::string& input : held) {
        const auto carried = std::find_if(request.carried.begin(), request.carried.end(),
            [&](const CarriedFeature& feature) { return feature.input == input; });
        if (carried == request.carried.end()) {
            stop("it answered the input " + input + " held, which was not carried");
        }
    }
    // Each backing must come back as an output whose header equals it exactly.
    for (const ArrayHeader& backing : request.backings) {
        const auto found = std::find_if(reply.outputs.begin(), reply.outputs.end(),
            [&](const ArrayHeader& output) { return output.name == backing.name; });
        // The caller would take its backing, as it was, for the output.
        if (found == reply.outputs.end()) {
            stop("it left out the backed output " + backing.name);
        }
        if (*found != backing) {
            stop("it answered the output " + backing.name + " other than its backing");
        }
    }
}

std::size_t ModelHostConnection::takeChannel(const CancellationToken& token)
{
    // Before the lock: a token cancelled already runs this at once.
    const std::stop_callback wakeOnCancel(token.stopToken(), [&] {
        // Taking the lock before notifying keeps the wake from falling between a waiter's
        // cancellation check and its wait.
        const std::lock_guard woken(mutex_);
        channelFreed_.notify_all();
    });
    std::unique_lock lock(mutex_);
    for (;;) {
        // Checked on every wake: a stop notifies all waiters, so they fail with the stopped error
        // instead of waiting on.
        throwIfStopped();
        token.throwIfCancelled();
        // The lowest free index is taken first.
        const auto free = std::find(busy_.begin(), busy_.end(), false);
        if (free != busy_.end()) {
            *free = true;
            return static_cast<std::size_t>(free - busy_.begin());
        }
        channelFreed_.wait(lock);
    }
}

void ModelHostConnection::giveBack(std::size_t channel)
{
    const std::lock_guard lock(mutex_);
    busy_[channel] = false;
    // notify_all, since some waiters only need to see a stop or a cancellation, not this channel.
    channelFreed_.notify_all();
}

void ModelHostConnection::throwIfStopped() const
{
    if (stopped_) {
        throw stoppedError();
    }
}

// Both callers, throwIfStopped from takeChannel and noteStopped, hold mutex_ when this reads
// stopped_.
PlatformError ModelHostConnection::stoppedError() const
{
    return PlatformError(
        "MLModel", ModelLoadFailure::stoppedCode, ModelLoadFailure::stoppedText(file_, stopped_.value_or("")));
}

bool ModelHostConnection::pastProcessorTime() const
{
    // An empty reading counts as not past. With a 30 s limit, 30.0 s taken is past.
    const auto taken = ModelServerConnection::processorSecondsOf(pid_);
    return taken && *taken >= static_cast<double>(limits_.processorTime.count());
}

std::string ModelHostConnection::pastProcessorTimeText() const
{
    return "did not end within " + seconds(limits_.processorTime) + " of processor time";
}

void ModelHostConnection::refuseAnswer(const std::string& reason)
{
    stop(reason);
}

void ModelHostConnection::stop(const std::string& reason)
{
    // Noted before the kill: a call on another channel that sees the end
    // first would note only that the process ended.
    {
        const std::lock_guard lock(mutex_);
        // The first reason is kept, and later stops do not replace it.
        if (!stopped_) {
            stopped_ = "its process was ended: " + reason;
        }
    }
    syscall(SYS_pidfd_send_signal, process_, SIGKILL, nullptr, 0);
    // An empty reason: stopped_ is already set, so noteStopped keeps it and only shuts the
    // channels and throws.
    noteStopped(std::string());
}

void ModelHostConnection::stopLate(const Patience& patience, Clock::time_point began)
{
    // Not cancelled: stop throws the stopped error with the deadline's reason.
    if (!patience.cancelled()) {
        stop(patience.overdue());
    }
    // Cancelled: the process is still stopped, saying how long the cancelled call was allowed, and
    // this caller gets CancellationError while later calls see the stop. Cancelled 5 s after began
    // with a 12 s longest prediction, the deadline is began + 17 s, and the text says 17 s.
    try {
        stop("a cancelled prediction did not return within "
            + seconds(std::chrono::ceil<std::chrono::seconds>(patience.deadline().value_or(began) - began)));
    } catch (const PlatformError&) {
        throw CancellationError();
    }
}

void ModelHostConnection::stopOnItsEnd(const std::string& doing)
{
    // Killed first. When no reason is recorded yet, the end is then described by waiting on the
    // pidfd.
    syscall(SYS_pidfd_send_signal, process_, SIGKILL, nullptr, 0);
    bool known = false;
    {
        const std::lock_guard lock(mutex_);
        known = stopped_.has_value();
    }
    noteStopped(known ? std::string() : endedReason(doing));
}

void ModelHostConnection::noteEnded(const std::string& reason)
{
    const std::lock_guard lock(mutex_);
    // Overwrites any earlier reason, unlike noteStopped. awaitLoad uses it for its own failure
    // text.
    stopped_ = reason;
}

void ModelHostConnection::noteStopped(const std::string& reason)
{
    const std::lock_guard lock(mutex_);
    if (!stopped_) {
        stopped_ = reason;
    }
    // Shutting every socket makes calls waiting on other channels see a hang-up and end too.
    // Waiters for a free channel are woken to see the stop.
    for (const auto& channel : channels_) {
        channel->shutDown();
    }
    channelFreed_.notify_all();
    throw stoppedError();
}

std::string ModelHostConnection::endedReason(const std::string& doing)
{
    pollfd ended { process_, POLLIN, 0 };
    // Waits up to kEndingTime for the pidfd to show the exit, then asks the server how the process
    // ended.
    if (poll(&ended, 1, static_cast<int>(std::chrono::milliseconds(kEndingTime).count())) <= 0) {
        return doing + " did not end when it was ended";
    }
    const auto end = server_.endOf(pid_);
    if (!end) {
        return doing + " ended";
    }
    // SIGXCPU is the kernel ending a process at its processor-time limit, so this is reported as
    // the limit, not as a signal.
    if (WIFSIGNALED(end->status) && WTERMSIG(end->status) == SIGXCPU) {
        return doing + " " + pastProcessorTimeText();
    }
    return doing + " " + end->reason();
}

} // namespace Platform::ml
