/*
 * Frames each message as one SOCK_SEQPACKET record. send passes the text and up to mostDescriptors
 * descriptors in a single sendmsg with an SCM_RIGHTS control block. receive waits with poll until
 * the socket is readable or the deadline passes, then reads one record into a buffer one byte
 * longer than any valid message, so an oversized record shows up as too long or truncated.
 * Descriptors that arrive with a rejected message are closed, never handed back.
 */
#include "Platform/ml/ServerMessages.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Platform::ml {

namespace {

// Waits until the socket can be read; false past the deadline.
bool readable(int socket, std::optional<std::chrono::steady_clock::time_point> deadline)
{
    for (;;) {
        int timeout = -1;
        if (deadline) {
            const auto left
                = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            // ceil keeps poll from waking just short of the deadline (250.3 ms left waits 251); a
            // past deadline polls without waiting, and a far one is waited in 60 s slices, each
            // pass recomputing what is left.
            timeout = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60'000));
        }
        pollfd watched { socket, POLLIN, 0 };
        const int ready = poll(&watched, 1, timeout);
        if (ready > 0) {
            return true;
        }
        // EINTR resumes the wait; other errors give false. A peer that hung up makes poll report
        // ready, so receive goes on to recvmsg, which then reads 0.
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        if (deadline && std::chrono::steady_clock::now() >= *deadline) {
            return false;
        }
    }
}

} // namespace

bool ServerMessages::send(int socket, const std::string& text, const std::vector<int>& descriptors)
{
    // Oversized messages are refused before anything is sent, so the receiver never gets a record
    // it would reject.
    if (text.size() > longestMessage || descriptors.size() > mostDescriptors) {
        return false;
    }
    iovec data { const_cast<char*>(text.data()), text.size() };
    msghdr message {};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    // The buffer is sized for the most descriptors, but msg_controllen covers only those sent, and
    // with none no control message is attached.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * mostDescriptors)] = {};
    if (!descriptors.empty()) {
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(sizeof(int) * descriptors.size());
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int) * descriptors.size());
        std::memcpy(CMSG_DATA(header), descriptors.data(), sizeof(int) * descriptors.size());
    }
    for (;;) {
        const ssize_t sent = sendmsg(socket, &message, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        // Anything but the full length, including -1 for an error, is false; MSG_NOSIGNAL turns a
        // closed peer into EPIPE instead of SIGPIPE.
        return sent == static_cast<ssize_t>(text.size());
    }
}

std::optional<ServerMessages::Message> ServerMessages::receive(
    int socket, std::optional<std::chrono::steady_clock::time_point> deadline)
{
    if (!readable(socket, deadline)) {
        return std::nullopt;
    }
    Message received;
    // One byte past longestMessage, so a record that fills the buffer is known to be too long.
    received.text.resize(longestMessage + 1);
    iovec data { received.text.data(), received.text.size() };
    msghdr message {};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * mostDescriptors)];
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    ssize_t length = -1;
    do {
        // MSG_CMSG_CLOEXEC marks received descriptors close-on-exec as they arrive, with no window
        // before a separate fcntl.
        length = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    } while (length < 0 && errno == EINTR);
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); length >= 0 && header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
            // Example: three descriptors give cmsg_len = CMSG_LEN(12); subtracting CMSG_LEN(0)
            // leaves 12 bytes, which is 3 ints.
            const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            const auto* first = reinterpret_cast<const int*>(CMSG_DATA(header));
            received.descriptors.insert(received.descriptors.end(), first, first + count);
        }
    }
    // Length 0 is the peer closing; MSG_CTRUNC means descriptors were dropped for lack of control
    // space, so the message is refused rather than delivered without them.
    const bool whole = length > 0 && static_cast<std::size_t>(length) <= longestMessage
        && (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0;
    if (!whole) {
        for (const int descriptor : received.descriptors) {
            close(descriptor);
        }
        return std::nullopt;
    }
    received.text.resize(static_cast<std::size_t>(length));
    return received;
}

} // namespace Platform::ml
