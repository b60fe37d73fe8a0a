#pragma once

#include "Corvale/backend/BackendClientError.h"

#include <QString>

#include <exception>
#include <optional>

namespace Corvale {

// How a failed account operation reaches the user: one diagnostic event, one
// Chinese sentence for the account screens, whether that sentence reports an
// error, whether the account is forgotten, and, for a 429, the wait the
// server asked for. The account model applies it; the wording lives here so
// that it can be checked without a model.
struct AccountFailure {
    QString event;
    QString message;
    bool hasError = true;
    bool clearsAccount = false;
    // Seconds to wait before the next operation: only for a 429 answer, the
    // answer's Retry-After or else 60.
    std::optional<int> waitSeconds = std::nullopt;

    bool operator==(const AccountFailure&) const = default;

    // None for a cancellation, which ends an operation silently; every other
    // exception, ours or not, gets a sentence.
    static std::optional<AccountFailure> from(std::exception_ptr failure);
    static AccountFailure from(const BackendClientError& error);

    // "请求较多，请在 <wait> 后重试。": the wait in seconds below an hour,
    // else "约 <hours, rounded up> 小时".
    static QString waitSentence(int seconds);
};

} // namespace Corvale
