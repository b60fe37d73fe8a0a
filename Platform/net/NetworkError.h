#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace Platform::net {

// A transfer that failed below HTTP: no connection, no answer in time, a
// broken exchange, an answer over the request's size limit, or a redirect
// the request may not follow. Cancellation is not one of these; it surfaces
// as Platform::CancellationError. what() names the failure and the URL.
class NetworkError : public std::runtime_error {
public:
    enum class Kind {
        timedOut,
        cannotConnect,
        // The answer's body passed HttpRequest::maximumBodyBytes.
        answerTooLarge,
        // A redirect led to a scheme the request may not be redirected to
        // (https to http, or anything but http and https).
        redirectRefused,
        other,
    };

    NetworkError(Kind kind, std::string url, const std::string& description, std::uint64_t bodyBytesReceived = 0);

    Kind kind() const noexcept { return kind_; }
    const std::string& url() const noexcept { return url_; }
    std::string localizedDescription() const { return what(); }
    // Bytes of the final answer's body that had arrived when the transfer
    // failed, the piece that passed a size limit included.
    std::uint64_t bodyBytesReceived() const noexcept { return bodyBytesReceived_; }

private:
    Kind kind_;
    std::string url_;
    std::uint64_t bodyBytesReceived_;
};

} // namespace Platform::net
