/*
 * Builds BackendClientError values, each with a kind and, for http answers, the status, an
 * optional backend code and retry-after seconds, plus a what() text meant for logs. Both public
 * ways of making one go through the private full constructor, so every non-http error carries
 * status 0 and no code or seconds.
 */
#include "Corvale/backend/BackendClientError.h"

#include <string>

namespace Corvale {

namespace {

// The type has no user-facing text; what() only names the case for logs.
std::string describe(BackendClientError::Kind kind, int status)
{
    // For example, http with status 429 gives "BackendClientError.http(429)"; every other kind
    // gives only the case name.
    std::string text = std::string("BackendClientError.") + BackendClientError::caseName(kind);
    if (kind == BackendClientError::Kind::http) {
        text += "(" + std::to_string(status) + ")";
    }
    return text;
}

} // namespace

// With zero and absent values, two non-http errors of the same kind compare equal.
BackendClientError::BackendClientError(Kind kind)
    : BackendClientError(kind, 0, std::nullopt, std::nullopt)
{
}

BackendClientError::BackendClientError(
    Kind kind, int status, std::optional<QString> code, std::optional<int> retryAfterSeconds)
    : KindedError(kind, describe(kind, status))
    , status_(status)
    , code_(std::move(code))
    , retryAfterSeconds_(retryAfterSeconds)
{
}

BackendClientError BackendClientError::http(
    int status, std::optional<QString> code, std::optional<int> retryAfterSeconds)
{
    return BackendClientError(Kind::http, status, std::move(code), retryAfterSeconds);
}

bool BackendClientError::operator==(const BackendClientError& other) const noexcept
{
    return KindedError::operator==(other) && status_ == other.status_ && code_ == other.code_
        && retryAfterSeconds_ == other.retryAfterSeconds_;
}

const char* BackendClientError::caseName(Kind kind) noexcept
{
    switch (kind) {
    case Kind::http:
        return "http";
    case Kind::unavailable:
        return "unavailable";
    case Kind::signInRequired:
        return "signInRequired";
    case Kind::consentRequired:
        return "consentRequired";
    case Kind::invalidInput:
        return "invalidInput";
    case Kind::invalidResponse:
        return "invalidResponse";
    case Kind::credentialStorage:
        return "credentialStorage";
    case Kind::network:
        return "network";
    }
    // Reached only for a value outside the enum's eight cases.
    return "unknown";
}

} // namespace Corvale
