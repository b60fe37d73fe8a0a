#pragma once

#include "Platform/net/HttpHeaders.h"

#include <string>

namespace Platform::net {

struct HttpResponse {
    long statusCode = 0;
    // The fields of the final response (after any followed redirects).
    HttpHeaders headers;
    // The body; for a download to a file only the body of a rejected
    // (non-2xx) answer, which never reaches the file.
    std::string body;
    // The URL that answered, after any followed redirects.
    std::string url;

    bool isSuccess() const noexcept { return statusCode >= 200 && statusCode <= 299; }
};

} // namespace Platform::net
