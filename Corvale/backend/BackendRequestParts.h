#pragma once

#include "Corvale/backend/BackendClientError.h"

#include <QString>

#include <optional>
#include <string>

// Small pieces the client's request functions share.
namespace Corvale::backend_request {

// A request without a body.
inline std::optional<std::string> noBody()
{
    return std::nullopt;
}

// A request without an idempotency key.
inline std::optional<QString> noKey()
{
    return std::nullopt;
}

[[noreturn]] inline void fail(BackendClientError::Kind kind)
{
    throw BackendClientError(kind);
}

} // namespace Corvale::backend_request
