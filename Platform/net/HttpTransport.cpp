/*
 * Defines the base destructor and the validator choice. An ETag counts only when wrapped in double
 * quotes, so "W/\"x\"" fails and a non-empty Last-Modified is used instead.
 */
#include "Platform/net/HttpTransport.h"

namespace Platform::net {

HttpTransport::~HttpTransport() = default;

std::optional<std::string> HttpTransport::validatorOf(const HttpHeaders& headers)
{
    const auto etag = headers.value("ETag");
    if (etag && etag->size() >= 2 && etag->front() == '"' && etag->back() == '"') {
        return etag;
    }
    const auto lastModified = headers.value("Last-Modified");
    if (lastModified && !lastModified->empty()) {
        return lastModified;
    }
    return std::nullopt;
}

} // namespace Platform::net
