#pragma once

#include "Platform/net/HttpHeaders.h"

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
    // Off unless the caller wants the platform session's behaviour of
    // following 3xx answers to their target.
    bool followRedirects = false;
};

} // namespace Platform::net
