/*
 * Maps a failed account operation's exception to an AccountFailure. A cancellation maps to none, a
 * BackendClientError is sorted by kind and, for HTTP, by status, and any other exception gets the
 * generic failure. Each result carries its diagnostic event and sentence, and waitSentence puts a
 * 429's wait into words.
 */
#include "Corvale/account/AccountFailure.h"

#include "Platform/CancellationToken.h"

namespace Corvale {

namespace {

// Used when a 429 carries no Retry-After.
constexpr int defaultWaitSeconds = 60;
constexpr int secondsPerHour = 3600;

AccountFailure operationFailed()
{
    return { .event = "account_operation_failed", .message = "操作未完成，请稍后重试。已有登录信息会保留。" };
}

AccountFailure httpFailure(const BackendClientError& error)
{
    // The event names the status, e.g. a 503 records "account_http_503"; statuses without a case
    // keep the generic sentence.
    AccountFailure failure { .event = "account_http_" + QString::number(error.status()),
        .message = "操作未完成，请稍后重试。" };
    switch (error.status()) {
    case 401:
        // Any 401 forgets the account; ACCOUNT_CLOSED only changes the wording and marks it as no
        // error.
        failure.clearsAccount = true;
        if (error.code() == QStringLiteral("ACCOUNT_CLOSED")) {
            failure.message = "账号已注销。";
            failure.hasError = false;
        } else {
            failure.message = "验证码不正确或登录已失效，请重新验证邮箱。";
        }
        break;
    case 403:
        failure.message = "当前账号尚未获准使用此服务。";
        break;
    case 429:
        // waitSeconds is set only here, so only a 429 starts the model's retry wait.
        failure.waitSeconds = error.retryAfterSeconds().value_or(defaultWaitSeconds);
        failure.message = AccountFailure::waitSentence(*failure.waitSeconds);
        break;
    case 503:
        failure.message = "服务暂不可用，请稍后刷新。已有登录信息会保留。";
        break;
    default:
        break;
    }
    return failure;
}

} // namespace

std::optional<AccountFailure> AccountFailure::from(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Platform::CancellationError&) {
        // Caught first so a cancellation never becomes a sentence.
        return std::nullopt;
    } catch (const BackendClientError& error) {
        return from(error);
    } catch (...) {
        return operationFailed();
    }
}

AccountFailure AccountFailure::from(const BackendClientError& error)
{
    switch (error.kind()) {
    case BackendClientError::Kind::http:
        return httpFailure(error);
    case BackendClientError::Kind::unavailable:
        return { .event = "account_unavailable", .message = "账号服务尚未开放。本机转写和已有复盘仍可使用。" };
    case BackendClientError::Kind::signInRequired:
        return { .event = "account_sign_in_required",
            .message = "登录已失效，请重新登录。",
            .hasError = true,
            .clearsAccount = true };
    case BackendClientError::Kind::network:
        return { .event = "account_network_error",
            .message = "暂时无法联网。已有登录信息会保留；若刚发送过验证码，请先检查邮箱。" };
    case BackendClientError::Kind::consentRequired:
    case BackendClientError::Kind::invalidInput:
    case BackendClientError::Kind::invalidResponse:
    case BackendClientError::Kind::credentialStorage:
        // These kinds share the generic sentence with non-backend exceptions.
        break;
    }
    return operationFailed();
}

QString AccountFailure::waitSentence(int seconds)
{
    // Below 3600 seconds the exact count, e.g. 90 gives "90 秒"; from an hour up, whole hours
    // rounded up: 3600 gives 1, 3601 gives (3601 + 3599) / 3600 = 2.
    const QString wait = seconds < secondsPerHour
        ? QString::number(seconds) + " 秒"
        : "约 " + QString::number((seconds + secondsPerHour - 1) / secondsPerHour) + " 小时";
    return "请求较多，请在 " + wait + " 后重试。";
}

} // namespace Corvale
