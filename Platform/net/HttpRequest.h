#pragma once

#include "Platform/net/HttpHeaders.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace Platform::net {

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::string body;
    // Seconds the transfer may go without any progress (connecting included)
    // before it fails as timed out; an idle limit, not a limit on the whole
    // transfer, so a large file on a slow link is not cut off.
    double timeoutInterval = 60.0;
    // The bound on the whole exchange, connecting and the body included,
    // beside the idle limit: when it passes, the transfer fails as timed out
    // however steadily bytes were arriving. None: no such bound. A zero
    // bound has passed before anything is sent.
    std::optional<std::chrono::milliseconds> totalTimeout;
    // The most body bytes the final answer may bring, whatever its status.
    // The transfer ends as soon as more arrive, failing with
    // NetworkError::Kind::answerTooLarge, so an oversized answer is never
    // held whole in memory or on disk. None: no limit.
    std::optional<std::uint64_t> maximumBodyBytes;
    // Off unless the caller wants the platform session's behaviour of
    // following 3xx answers to their target. A request made over https is
    // only ever redirected to https; one over http to http or https.
    bool followRedirects = false;
};

} // namespace Platform::net
