#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace Platform::ml {

// The messages between a program and its model server (see ModelServerConnection,
// ModelHostServer), over a socket that keeps them apart (SOCK_SEQPACKET):
// each a line of text, and descriptors it hands over.
class ServerMessages {
public:
    struct Message {
        std::string text;
        // Descriptors received, close-on-exec, the receiver's to close.
        std::vector<int> descriptors;
    };

    static constexpr std::size_t longestMessage = 16384;
    static constexpr std::size_t mostDescriptors = 16;

    // Whether the whole message went out; never raises SIGPIPE.
    static bool send(int socket, const std::string& text, const std::vector<int>& descriptors = {});

    // The next message; none at the end of the stream, on an error, on a
    // message too long to be one, or once `deadline` (if any) passes.
    static std::optional<Message> receive(
        int socket, std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
};

} // namespace Platform::ml
