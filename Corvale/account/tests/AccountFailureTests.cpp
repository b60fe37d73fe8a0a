/*
 * Checks how AccountFailure::from turns a backend error, or any exception pointer, into a
 * diagnostic event, a user notice and effect flags, and how waitSentence words a wait. Each case
 * is run both on the error value and on the same error thrown into an exception pointer, and the
 * two must give equal results.
 */
#include "Corvale/account/AccountFailure.h"

#include "Platform/CancellationToken.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Corvale;
using Kind = BackendClientError::Kind;

namespace {

// The notice shared by consent required, invalid input, invalid response, credential storage and
// foreign exceptions.
const QString kept = "操作未完成，请稍后重试。已有登录信息会保留。";

TEST(AccountFailure, EachBackendErrorHasItsEventSentenceAndEffect)
{
    // HTTP errors give an event named after the status code. 401 clears the account, with no error
    // only for ACCOUNT_CLOSED, while 403 ignores that same code. 429 carries its Retry-After, or
    // 60 seconds without one, into waitSeconds and the sentence. 503 leaves its Retry-After of 30
    // out of the notice.
    const struct {
        const char* name;
        BackendClientError error;
        AccountFailure expected;
    } cases[] = {
        { "unavailable", BackendClientError(Kind::unavailable),
            { .event = "account_unavailable", .message = "账号服务尚未开放。本机转写和已有复盘仍可使用。" } },
        { "sign-in required", BackendClientError(Kind::signInRequired),
            { .event = "account_sign_in_required",
                .message = "登录已失效，请重新登录。",
                .hasError = true,
                .clearsAccount = true } },
        { "network", BackendClientError(Kind::network),
            { .event = "account_network_error",
                .message = "暂时无法联网。已有登录信息会保留；若刚发送过验证码，请先检查邮箱。" } },
        { "consent required", BackendClientError(Kind::consentRequired),
            { .event = "account_operation_failed", .message = kept } },
        { "invalid input", BackendClientError(Kind::invalidInput),
            { .event = "account_operation_failed", .message = kept } },
        { "invalid response", BackendClientError(Kind::invalidResponse),
            { .event = "account_operation_failed", .message = kept } },
        { "credential storage", BackendClientError(Kind::credentialStorage),
            { .event = "account_operation_failed", .message = kept } },
        { "401 closed account", BackendClientError::http(401, QString("ACCOUNT_CLOSED")),
            { .event = "account_http_401", .message = "账号已注销。", .hasError = false, .clearsAccount = true } },
        { "401 other code", BackendClientError::http(401, QString("INVALID_OTP")),
            { .event = "account_http_401",
                .message = "验证码不正确或登录已失效，请重新验证邮箱。",
                .hasError = true,
                .clearsAccount = true } },
        { "401 without code", BackendClientError::http(401),
            { .event = "account_http_401",
                .message = "验证码不正确或登录已失效，请重新验证邮箱。",
                .hasError = true,
                .clearsAccount = true } },
        { "403", BackendClientError::http(403, QString("ACCOUNT_CLOSED")),
            { .event = "account_http_403", .message = "当前账号尚未获准使用此服务。" } },
        { "429 with Retry-After", BackendClientError::http(429, std::nullopt, 120),
            { .event = "account_http_429",
                .message = "请求较多，请在 120 秒 后重试。",
                .hasError = true,
                .clearsAccount = false,
                .waitSeconds = 120 } },
        { "429 without Retry-After", BackendClientError::http(429),
            { .event = "account_http_429",
                .message = "请求较多，请在 60 秒 后重试。",
                .hasError = true,
                .clearsAccount = false,
                .waitSeconds = 60 } },
        { "503", BackendClientError::http(503, std::nullopt, 30),
            { .event = "account_http_503", .message = "服务暂不可用，请稍后刷新。已有登录信息会保留。" } },
        { "500", BackendClientError::http(500),
            { .event = "account_http_500", .message = "操作未完成，请稍后重试。" } },
        { "404", BackendClientError::http(404),
            { .event = "account_http_404", .message = "操作未完成，请稍后重试。" } },
    };
    // Both entry points must agree for every case.
    for (const auto& c : cases) {
        EXPECT_EQ(AccountFailure::from(c.error), c.expected) << c.name;
        EXPECT_EQ(AccountFailure::from(std::make_exception_ptr(c.error)), c.expected) << c.name;
    }
}

TEST(AccountFailure, CancellationIsSilentAndForeignErrorsAreWordedAsUnfinished)
{
    // Cancellation maps to no failure, while std::runtime_error and even a thrown int both get the
    // generic unfinished event and notice.
    EXPECT_EQ(AccountFailure::from(std::make_exception_ptr(Platform::CancellationError())), std::nullopt);
    const AccountFailure unfinished { .event = "account_operation_failed", .message = kept };
    EXPECT_EQ(AccountFailure::from(std::make_exception_ptr(std::runtime_error("disk full"))), unfinished);
    EXPECT_EQ(AccountFailure::from(std::make_exception_ptr(42)), unfinished);
}

TEST(AccountFailure, WaitCountsSecondsBelowAnHourAndWholeHoursRoundedUpFromThere)
{
    // Below 3600 seconds the sentence gives exact seconds. From 3600 it gives whole hours rounded
    // up, so 3600 is about 1 hour, 3601 about 2 and 86400 about 24.
    const struct {
        int seconds;
        const char* sentence;
    } cases[] = {
        { 1, "请求较多，请在 1 秒 后重试。" },
        { 3599, "请求较多，请在 3599 秒 后重试。" },
        { 3600, "请求较多，请在 约 1 小时 后重试。" },
        { 3601, "请求较多，请在 约 2 小时 后重试。" },
        { 86400, "请求较多，请在 约 24 小时 后重试。" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AccountFailure::waitSentence(c.seconds), QString(c.sentence)) << c.seconds;
    }
}

} // namespace
