/*
 * Builds the error from its kind and description, keeping the URL and the count of body bytes
 * received.
 */
#include "Platform/net/NetworkError.h"

namespace Platform::net {

NetworkError::NetworkError(Kind kind, std::string url, const std::string& description, std::uint64_t bodyBytesReceived)
    : KindedError(kind, description)
    , url_(std::move(url))
    , bodyBytesReceived_(bodyBytesReceived)
{
}

} // namespace Platform::net
