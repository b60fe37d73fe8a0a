#pragma once

#include "Platform/KindedError.h"

#include <cstdint>
#include <string>

namespace Platform::net {

enum class NetworkErrorKind {
    timedOut,
    cannotConnect,
    // The answer's body passed HttpRequest::maximumBodyBytes.
    answerTooLarge,
    // A redirect led to a scheme the request may not be redirected to
    // (https to http, or anything but http and https).
    redirectRefused,
    other,
};

// A transfer that failed below HTTP: no connection, no answer in time, a
// broken exchange, an answer over the request's size limit, or a redirect
// the request may not follow. Cancellation is not one of these; it surfaces
// as Platform::CancellationError. what() names the failure and the URL.
class NetworkError : public KindedError<NetworkErrorKind> {
public:
    NetworkError(Kind kind, std::string url, const std::string& description, std::uint64_t bodyBytesReceived = 0);

    const std::string& url() const noexcept { return url_; }
    std::string localizedDescription() const { return what(); }
    // Bytes of the final answer's body that had arrived when the transfer
    // failed, the piece that passed a size limit included.
    std::uint64_t bodyBytesReceived() const noexcept { return bodyBytesReceived_; }

private:
    std::string url_;
    std::uint64_t bodyBytesReceived_;
};

} // namespace Platform::net
