#include "Platform/net/HttpTransport.h"

namespace Platform::net {

HttpTransport::~HttpTransport() = default;

} // namespace Platform::net
