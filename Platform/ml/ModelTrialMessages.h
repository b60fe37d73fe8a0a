#pragma once

#include "Platform/ml/ModelTrialLimits.h"
#include "Platform/ml/ModelTrialVerdict.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace Platform::ml {

// The messages between a program and its model trial server (see
// ModelTrials, ModelTrialServer) over a stream socket: each a length (8
// bytes, little-endian) and that many bytes of text.
class ModelTrialMessages {
public:
    struct Request {
        std::filesystem::path file;
        ModelTrialLimits limits;
    };

    static std::string encode(const Request& request);
    static std::optional<Request> decodeRequest(const std::string& text);
    static std::string encode(const ModelTrialVerdict& verdict);
    static std::optional<ModelTrialVerdict> decodeVerdict(const std::string& text);

    // Whether the whole message went out; never raises SIGPIPE.
    static bool send(int socket, const std::string& text);

    // The next message; none at the end of the stream, on an error, on a
    // message too long to be one of these, or once `deadline` (if any)
    // passes.
    static std::optional<std::string> receive(
        int socket, std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
};

} // namespace Platform::ml
