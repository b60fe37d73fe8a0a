#include "Platform/net/NetworkError.h"

namespace Platform::net {

NetworkError::NetworkError(Kind kind, std::string url, const std::string& description)
    : std::runtime_error(description), kind_(kind), url_(std::move(url))
{
}

} // namespace Platform::net
