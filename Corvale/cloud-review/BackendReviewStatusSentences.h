#pragma once

#include "Corvale/cloud-review/BackendReviewRunOutcome.h"

#include <QString>

#include <exception>
#include <optional>

namespace Corvale {

// The one status sentence the cloud review screen shows, chosen from an
// operation's error or outcome. Pure functions: the screen model applies
// the further effects they name (a sign-in failure to count, a rate-limit
// wait to start).
class BackendReviewStatusSentences {
public:
    BackendReviewStatusSentences() = delete;

    // Set directly by the screen model.
    static QString checking();
    static QString stopping();

    // What an error of a cloud review operation means for the screen.
    struct ErrorReport {
        QString message;
        // The session failed: count one more sign-in failure.
        bool authenticationFailure = false;
        // Rate limited: start no operation for this many seconds.
        std::optional<int> waitSeconds = std::nullopt;
    };

    // `canRetry` is the screen model's: whether "not found" may suggest
    // sending the last content again. Every error, known or not, gives a
    // sentence.
    static ErrorReport forError(const std::exception_ptr& error, bool canRetry);
    static QString forOutcome(const BackendReviewRunOutcome& outcome);

    // The rate-limit wait: 60 s without a Retry-After value, otherwise the
    // value held within 1...86400.
    static int rateLimitSeconds(std::optional<int> retryAfterSeconds);
    // "<n> 秒" below an hour, else "约 <hours, rounded up> 小时".
    static QString waitingTime(int seconds);

    // The error code of an exhausted provider budget.
    static constexpr const char* providerBudgetExhausted = "PROVIDER_BUDGET_EXHAUSTED";

private:
    static QString busyService();
    static ErrorReport forHttp(
        int status, const std::optional<QString>& code, std::optional<int> retryAfterSeconds, bool canRetry);
    static QString forTerminal(const BackendReviewTask& task);
};

} // namespace Corvale
