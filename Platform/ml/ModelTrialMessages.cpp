/*
 * Encodes trial-load requests and verdicts as text, and moves each message over a stream socket
 * framed by an 8-byte little-endian length. A request is a header line of processor seconds, wall
 * seconds and memory bytes, then the file path. A verdict is a header of the outcome number, two
 * times and two peak resident sizes, then free text. receive reads exactly the framed bytes,
 * waiting with poll until an optional deadline.
 */
#include "Platform/ml/ModelTrialMessages.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <sstream>

namespace Platform::ml {

namespace {

// 16 << 20 = 16777216 bytes; receive refuses a longer announced length before allocating anything.
constexpr std::size_t kLongestMessage = std::size_t { 16 } << 20;

// The text after the first line.
std::string afterFirstLine(const std::string& text)
{
    // The rest may itself hold newlines. Text with no newline gives "", which decodeRequest
    // refuses as having no file.
    const auto newline = text.find('\n');
    return newline == std::string::npos ? std::string() : text.substr(newline + 1);
}

// Waits until the socket can be read; false past the deadline.
bool readable(int socket, std::optional<std::chrono::steady_clock::time_point> deadline)
{
    for (;;) {
        int timeout = -1;
        if (deadline) {
            const auto left
                = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            // ceil turns 0.4 ms left into a 1 ms wait, not 0. Each poll waits at most 60 s: a
            // deadline 90 s away polls 60 s, then loops for the remaining 30. With no deadline,
            // poll waits indefinitely (-1).
            timeout = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60'000));
        }
        pollfd watched { socket, POLLIN, 0 };
        const int ready = poll(&watched, 1, timeout);
        // A peer that hung up also counts as ready; the read that follows returns 0 and
        // receiveExactly fails.
        if (ready > 0) {
            return true;
        }
        // EINTR polls again; any other poll error gives false.
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        if (deadline && std::chrono::steady_clock::now() >= *deadline) {
            return false;
        }
    }
}

bool receiveExactly(
    int socket, char* buffer, std::size_t length, std::optional<std::chrono::steady_clock::time_point> deadline)
{
    while (length > 0) {
        if (!readable(socket, deadline)) {
            return false;
        }
        const ssize_t count = read(socket, buffer, length);
        // A read of 0 means the peer closed mid-message, so the message is incomplete.
        if (count == 0 || (count < 0 && errno != EINTR)) {
            return false;
        }
        if (count > 0) {
            buffer += count;
            length -= static_cast<std::size_t>(count);
        }
    }
    return true;
}

} // namespace

std::string ModelTrialMessages::encode(const Request& request)
{
    std::ostringstream text;
    text << request.limits.processorTime.count() << ' ' << request.limits.wallTime.count() << ' '
         << request.limits.memoryBytes << '\n'
         << request.file.string();
    return text.str();
}

std::optional<ModelTrialMessages::Request> ModelTrialMessages::decodeRequest(const std::string& text)
{
    std::istringstream header(text.substr(0, text.find('\n')));
    std::int64_t processor = 0;
    std::int64_t wall = 0;
    Request request;
    // Both times must be positive; the memory limit is taken as read.
    if (!(header >> processor >> wall >> request.limits.memoryBytes) || processor <= 0 || wall <= 0) {
        return std::nullopt;
    }
    request.limits.processorTime = std::chrono::seconds(processor);
    request.limits.wallTime = std::chrono::seconds(wall);
    // The path is the rest of the text verbatim, so spaces and newlines in it survive.
    request.file = afterFirstLine(text);
    if (request.file.empty()) {
        return std::nullopt;
    }
    return request;
}

std::string ModelTrialMessages::encode(const ModelTrialVerdict& verdict)
{
    std::ostringstream text;
    text << static_cast<int>(verdict.outcome) << ' ' << verdict.processorSeconds << ' ' << verdict.wallSeconds << ' '
         << verdict.trialPeakResidentBytes << ' ' << verdict.serverPeakResidentBytes << '\n'
         << verdict.text;
    return text.str();
}

std::optional<ModelTrialVerdict> ModelTrialMessages::decodeVerdict(const std::string& text)
{
    std::istringstream header(text.substr(0, text.find('\n')));
    int outcome = 0;
    ModelTrialVerdict verdict;
    if (!(header >> outcome >> verdict.processorSeconds >> verdict.wallSeconds >> verdict.trialPeakResidentBytes
            >> verdict.serverPeakResidentBytes)) {
        return std::nullopt;
    }
    // Numbers outside 0 to unavailable's value are refused before the cast.
    if (outcome < 0 || outcome > static_cast<int>(ModelTrialVerdict::Outcome::unavailable)) {
        return std::nullopt;
    }
    verdict.outcome = static_cast<ModelTrialVerdict::Outcome>(outcome);
    verdict.text = afterFirstLine(text);
    return verdict;
}

bool ModelTrialMessages::send(int socket, const std::string& text)
{
    std::string message(8, '\0');
    for (std::size_t i = 0; i < 8; ++i) {
        // The length goes least significant byte first: a 300-byte text gives 0x2c, 0x01, then six
        // zero bytes.
        message[i] = static_cast<char>((static_cast<std::uint64_t>(text.size()) >> (8 * i)) & 0xff);
    }
    message += text;
    for (std::size_t sent = 0; sent < message.size();) {
        // MSG_NOSIGNAL makes a closed peer fail the send instead of raising SIGPIPE; the loop
        // resumes after partial sends.
        const ssize_t count = ::send(socket, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(count);
    }
    return true;
}

std::optional<std::string> ModelTrialMessages::receive(
    int socket, std::optional<std::chrono::steady_clock::time_point> deadline)
{
    unsigned char prefix[8];
    if (!receiveExactly(socket, reinterpret_cast<char*>(prefix), sizeof(prefix), deadline)) {
        return std::nullopt;
    }
    std::uint64_t length = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        length |= static_cast<std::uint64_t>(prefix[i]) << (8 * i);
    }
    // Checked before allocating, so a corrupt or hostile prefix cannot make the receiver allocate
    // up to 2^64 bytes.
    if (length > kLongestMessage) {
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(length), '\0');
    if (!receiveExactly(socket, text.data(), text.size(), deadline)) {
        return std::nullopt;
    }
    return text;
}

} // namespace Platform::ml
