#pragma once

#include "Platform/CancellationToken.h"
#include "Platform/PlatformError.h"
#include "Platform/ml/ModelHostLimits.h"
#include "Platform/ml/ModelHostMessages.h"
#include "Platform/ml/ModelServerConnection.h"
#include "Platform/ml/MultiArray.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Platform::ml {

// This program's side of one model's process (see ModelHost): its channels,
// a request on each at a time, and its life. The process is hostile: the
// model's code may have taken it over. So every reply is read as a model
// file is: its lengths and shapes bounded and checked against what was
// asked, all replies in flight at once held to one budget, and a process that
// breaks the protocol, floods a channel or stalls within a reply is ended. A
// process that ended (crashed, killed, or ended by this side) stays ended:
// every call after fails at once, naming the model file and why; loading the
// model again starts a new process.
//
// A prediction waits for its process to take its request and to reply as
// long as the model computes. Once its token is cancelled it waits longer
// only as long again as the model's longest prediction (at least
// cancelGrace), then ends the process: a model that does not return (a
// forward that loops), or a process that does not read its request, takes no
// more than that. It throws CancellationError either way. A request that
// computes nothing (a new state, a state's held inputs) is answered within
// transferTime, or its process is ended as stopped.
//
// Thread-safe: predictions on different channels run at once; more wait for
// a free channel.
class ModelHostConnection {
public:
    static constexpr std::chrono::seconds cancelGrace { 10 };
    // How long the rest of a reply may take once it began: the model has
    // computed it, and what is left is copying.
    static constexpr std::chrono::seconds transferTime { 60 };
    // What all of a model's replies in flight at once may hold: ten times the
    // largest a model of the engine answers at every step (PocketTTS's six
    // key/value caches of 4 MB; a Parakeet encoder's 15 s window answers
    // under 1 MB, a Kokoro sentence under 2 MB), so each channel's at once
    // fit with room to spare. Lower when the process's memory limit is: a
    // sound model's replies all lie in its memory as they cross.
    static constexpr std::uint64_t replyBudget = std::uint64_t { 256 } << 20;
    // The most of its process's words a model's failure carries.
    static constexpr std::size_t longestFailureText = 200;

    ModelHostConnection(std::filesystem::path file, const ModelHostLimits& limits, ModelServerConnection& server,
        ModelServerConnection::Started started);
    ~ModelHostConnection();
    ModelHostConnection(const ModelHostConnection&) = delete;
    ModelHostConnection& operator=(const ModelHostConnection&) = delete;

    const std::filesystem::path& file() const { return file_; }
    pid_t process() const { return pid_; }

    // The load's answer: the module's methods. Throws PlatformError (domain
    // "MLModel") naming the file, with ModelLoadFailure's codes, when the
    // model did not load, its process ended first, or it did not end its
    // answer within the limits' wall time or processor time (nor within
    // transferTime of its first byte), saying which. The kernel holds the
    // process to its processor time, but a load taken over may lift that
    // limit, which is its own: this side looks at its processor time until
    // the answer's last byte.
    std::vector<std::string> awaitLoad();

    struct Reply {
        HostReply reply;
        // Each output of reply.outputs, dense, in order.
        std::vector<MultiArray> outputs;
    };

    // One request and its reply, outputs or a state: `inputs` are the arrays
    // of request.inputs, in order, of any strides; request.inputs' headers
    // are filled in from them. Throws PlatformError (domain "MLModel"):
    // ModelLoadFailure::stoppedCode when the process ended or was ended,
    // refusedCode when the model failed (ModelLoadFailure::failedText, with
    // at most longestFailureText characters of its process's words); and
    // CancellationError.
    Reply call(HostRequest request, const std::vector<MultiArray>& inputs, const CancellationToken& token);

    // Drops `state` in the process with the next request.
    void dropState(std::uint64_t state);

    // Ends the process for an answer its caller found it must not give
    // (one that does not match what the caller knows the process holds), as
    // call() does for the answers it checks itself: throws the model's
    // stopped error, and every call after fails so too.
    [[noreturn]] void refuseAnswer(const std::string& reason);

private:
    class Channel;
    class Patience;
    using Clock = std::chrono::steady_clock;

    // The request and its inputs' bytes.
    void send(const Channel& channel, HostRequest& request, const std::vector<MultiArray>& inputs, Patience& patience,
        Clock::time_point began);
    static void copyDense(const MultiArray& array, std::byte* destination, std::uint64_t bytes);
    // Waits for the reply to begin.
    void awaitReply(const Channel& channel, Patience& patience, Clock::time_point began);
    Reply receiveReply(const Channel& channel, const HostRequest& request, Patience& patience, Clock::time_point began);
    // Counts `bytes` of a reply against replyBudget while it crosses; ends
    // the process when they would pass it.
    void holdReplyBytes(std::uint64_t bytes);
    // Whether the process has taken its load's processor time, and saying
    // so.
    bool pastProcessorTime() const;
    std::string pastProcessorTimeText() const;
    PlatformError failure(const std::string& words) const;
    std::size_t takeChannel(const CancellationToken& token);
    void giveBack(std::size_t channel);
    // Ends the process for `reason` (a protocol broken, a stall), or notes
    // that it ended (`doing` what); then throws why it stopped.
    [[noreturn]] void stop(const std::string& reason);
    [[noreturn]] void stopOnItsEnd(const std::string& doing);
    // Ends the process whose wait ran out of `patience`: throws
    // CancellationError when the call was cancelled, else why it stopped.
    [[noreturn]] void stopLate(const Patience& patience, Clock::time_point began);
    [[noreturn]] void noteStopped(const std::string& reason);
    void noteEnded(const std::string& reason);
    void throwIfStopped() const;
    PlatformError stoppedError() const;
    std::string endedReason(const std::string& doing);
    void checkReply(const HostRequest& request, const HostReply& reply);

    const std::filesystem::path file_;
    const ModelHostLimits limits_;
    ModelServerConnection& server_;
    const pid_t pid_;
    const int process_;
    std::vector<std::unique_ptr<Channel>> channels_;
    const std::uint64_t replyBudget_;
    std::atomic<std::uint64_t> replyBytesInFlight_ { 0 };

    mutable std::mutex mutex_;
    std::condition_variable channelFreed_;
    std::vector<bool> busy_;
    std::vector<std::uint64_t> droppedStates_;
    std::optional<std::string> stopped_;
    std::atomic<std::int64_t> longestPredictionMilliseconds_ { 0 };
};

} // namespace Platform::ml
