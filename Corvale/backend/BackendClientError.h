#pragma once

#include "Platform/KindedError.h"

#include <QString>

#include <optional>

namespace Corvale {

enum class BackendClientErrorKind {
    http,
    unavailable,
    signInRequired,
    consentRequired,
    invalidInput,
    invalidResponse,
    credentialStorage,
    network,
};

// The one error of the backend client and of the code that checks backend
// data. Cancellation is deliberately not a case: an operation that ends
// because its task was cancelled, or because the stored session changed under
// it, raises Platform::CancellationError instead.
class BackendClientError : public Platform::KindedError<BackendClientErrorKind> {
public:
    explicit BackendClientError(Kind kind);

    // The backend answered with a status outside 200 to 299.
    static BackendClientError http(
        int status, std::optional<QString> code = std::nullopt, std::optional<int> retryAfterSeconds = std::nullopt);

    // Meaningful for `http` only; 0 and absent otherwise.
    int status() const noexcept { return status_; }
    const std::optional<QString>& code() const noexcept { return code_; }
    std::optional<int> retryAfterSeconds() const noexcept { return retryAfterSeconds_; }

    // Member-wise: `http` values compare status, code and seconds.
    bool operator==(const BackendClientError& other) const noexcept;

    static const char* caseName(Kind kind) noexcept;

private:
    BackendClientError(Kind kind, int status, std::optional<QString> code, std::optional<int> retryAfterSeconds);

    int status_ = 0;
    std::optional<QString> code_;
    std::optional<int> retryAfterSeconds_;
};

} // namespace Corvale
