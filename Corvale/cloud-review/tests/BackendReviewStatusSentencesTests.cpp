/*
 * Checks the user-facing sentences that BackendReviewStatusSentences picks for failures and for
 * run outcomes. forError takes any caught exception as a std::exception_ptr, together with whether
 * resubmission can be offered, and returns a report holding a message, an authentication-failure
 * flag and an optional wait. forOutcome turns a BackendReviewRunOutcome into a single message. The
 * tables pin down which cases share a sentence and which fields take priority when several could
 * apply.
 */
#include "Corvale/backend/BackendClientError.h"
#include "Corvale/cloud-review/BackendReviewStatusSentences.h"
#include "Corvale/cloud-review/BackendWorkflowError.h"
#include "Corvale/cloud-review/tests/JournalTestSupport.h"
#include "Platform/CancellationToken.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace Corvale::status_sentence_tests {

using namespace journal_testing;
using Sentences = BackendReviewStatusSentences;
using ClientKind = BackendClientError::Kind;
using WorkflowKind = BackendWorkflowError::Kind;

// Three sentences that several different cases share, held once so the tables below can show which
// cases fall together.
const QString unconfirmedSentence = "还没确认结果，请稍后继续查看。不会重复提交。";
const QString connectionSentence = "暂时无法连接，请稍后继续查看。不会重复提交。";
const QString busyServiceSentence = "分析服务暂时繁忙，请稍后再试。选中的内容已保留。";

// Wraps the error the same way a catch site would hand it to forError; canRetry defaults to false,
// so only the 404 rows vary it.
template <typename Error> Sentences::ErrorReport reportOf(Error error, bool canRetry = false)
{
    return Sentences::forError(std::make_exception_ptr(std::move(error)), canRetry);
}

TEST(BackendReviewStatusSentences, ErrorSentences)
{
    struct Case {
        const char* label;
        Sentences::ErrorReport report;
        QString message;
        bool authenticationFailure;
    };
    // The budget-exhausted code decides the sentence whatever the HTTP status is. Even at 401 it
    // is not treated as an authentication failure, and at 429 it yields no wait.
    const QString budget = "PROVIDER_BUDGET_EXHAUSTED";
    // Only signInRequired and a 401 without the budget code set authenticationFailure. A 404
    // sentence depends on canRetry; 403, 500 and 503 share the connection sentence. Other client
    // and workflow kinds, and exceptions from outside the backend, fall back to the unconfirmed
    // sentence.
    const std::vector<Case> cases {
        { "not signed in", reportOf(BackendClientError(ClientKind::signInRequired)), "请先登录，再使用云端复盘。",
            true },
        { "unresolved review", reportOf(BackendWorkflowError(WorkflowKind::pendingReview)),
            "上次复盘还没结束，请先继续查看或停止本次复盘。", false },
        { "budget at 503", reportOf(BackendClientError::http(503, budget)), busyServiceSentence, false },
        { "budget at 401", reportOf(BackendClientError::http(401, budget)), busyServiceSentence, false },
        { "budget at 429", reportOf(BackendClientError::http(429, budget, 30)), busyServiceSentence, false },
        { "no consent", reportOf(BackendClientError(ClientKind::consentRequired)),
            "请先允许将选中的脱敏文字发送到云端。", false },
        { "401", reportOf(BackendClientError::http(401)), "登录已失效，请重新登录。", true },
        { "401 with a code", reportOf(BackendClientError::http(401, QString("SESSION_REVOKED"))),
            "登录已失效，请重新登录。", true },
        { "404, may resubmit", reportOf(BackendClientError::http(404), true),
            "暂时没查到上次复盘。需要时可在“更多操作”中重新提交上次内容。", false },
        { "404", reportOf(BackendClientError::http(404), false), "暂时没查到上次复盘，请稍后继续查看。", false },
        { "503", reportOf(BackendClientError::http(503)), connectionSentence, false },
        { "500", reportOf(BackendClientError::http(500)), connectionSentence, false },
        { "403", reportOf(BackendClientError::http(403)), connectionSentence, false },
        { "storage", reportOf(BackendWorkflowError(WorkflowKind::storage)),
            "暂时无法保存复盘，请稍后继续查看。上次内容会保留。", false },
        { "cancelled", reportOf(Platform::CancellationError()), "操作已中断或账号已切换。请登录原账号后查看任务状态。",
            false },
        { "network", reportOf(BackendClientError(ClientKind::network)), unconfirmedSentence, false },
        { "unavailable", reportOf(BackendClientError(ClientKind::unavailable)), unconfirmedSentence, false },
        { "invalid input", reportOf(BackendClientError(ClientKind::invalidInput)), unconfirmedSentence, false },
        { "invalid response", reportOf(BackendClientError(ClientKind::invalidResponse)), unconfirmedSentence, false },
        { "credential storage", reportOf(BackendClientError(ClientKind::credentialStorage)), unconfirmedSentence,
            false },
        { "busy", reportOf(BackendWorkflowError(WorkflowKind::busy)), unconfirmedSentence, false },
        { "invalid task", reportOf(BackendWorkflowError(WorkflowKind::invalidTask)), unconfirmedSentence, false },
        { "anything else", reportOf(std::runtime_error("disk on fire")), unconfirmedSentence, false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.report.message, c.message) << c.label;
        EXPECT_EQ(c.report.authenticationFailure, c.authenticationFailure) << c.label;
        // None of these reports carries a wait, not even the 429 that has the budget code and a
        // retry-after of 30.
        EXPECT_FALSE(c.report.waitSeconds.has_value()) << c.label;
    }
}

TEST(BackendReviewStatusSentences, RateLimitWait)
{
    // Each row maps retry-after to wait seconds to shown text. A missing value gives 60 and zero
    // or below gives 1. Values are capped at 86,400. Below 3,600 the wait is shown in seconds;
    // from 3,600 up it is shown in whole hours rounded up, so 3,601 and 5,400 both give 2 and
    // 90,000 is capped to 24.
    const std::vector<std::tuple<std::optional<int>, int, QString>> cases {
        { std::nullopt, 60, "60 秒" },
        { 0, 1, "1 秒" },
        { -5, 1, "1 秒" },
        { 90, 90, "90 秒" },
        { 3'599, 3'599, "3599 秒" },
        { 3'600, 3'600, "约 1 小时" },
        { 3'601, 3'601, "约 2 小时" },
        { 5'400, 5'400, "约 2 小时" },
        { 86'400, 86'400, "约 24 小时" },
        { 90'000, 86'400, "约 24 小时" },
    };
    for (const auto& [retryAfter, seconds, waiting] : cases) {
        const auto report = reportOf(BackendClientError::http(429, std::nullopt, retryAfter));
        EXPECT_EQ(report.waitSeconds, seconds) << seconds;
        EXPECT_EQ(report.message, "请求较多，请在 " + waiting + " 后重试。不会自动重复提交。") << seconds;
        EXPECT_FALSE(report.authenticationFailure);
    }
    // Pins the full message with the wait written inside it.
    EXPECT_EQ(reportOf(BackendClientError::http(429, std::nullopt, 90)).message,
        "请求较多，请在 90 秒 后重试。不会自动重复提交。");
}

TEST(BackendReviewStatusSentences, OutcomeSentences)
{
    BackendPendingReview stopped = pendingReview(task("task_1", "running"));
    // A stop flagged on a still-running task changes the pending sentence.
    stopped.cancellationRequested = true;
    // A minimal archive that is just complete enough to build the saved outcomes.
    const ReviewArchive archive = ReviewArchive::fromJson(Platform::json::parse(
        R"({"id":"0A2504E0-4F89-11D3-9A0C-0305E82C3301","sessionID":"0A2504E0-4F89-11D3-9A0C-0305E82C3302",
        "workdayStartedAt":1,"reviewedAt":2,"sourceLabel":"s","screeningLabel":"l","candidateCount":1,
        "policyRevision":1,"issues":[],"dismissedIssueIDs":[],"highlightedIssueIDs":[]})"));
    using Outcome = BackendReviewRunOutcome;
    // Saved and previously saved share one sentence, and pending shares one whether or not a task
    // exists yet, unless a stop was asked for. Cancelled ignores any error code, expiry outranks
    // failure, and a failure with the budget code reuses the busy-service sentence; all other
    // failures share one sentence.
    const std::vector<std::tuple<const char*, Outcome, QString>> cases {
        { "saved", Outcome::saved(archive), "复盘已保存到历史。" },
        { "saved before", Outcome::previouslySaved(archive.id()), "复盘已保存到历史。" },
        { "running", Outcome::pending(journalWith(pendingReview(task("task_1", "running")))),
            "仍在生成复盘。可以先离开，稍后点“继续查看”。" },
        { "no task yet", Outcome::pending(journalWith(pendingReview())),
            "仍在生成复盘。可以先离开，稍后点“继续查看”。" },
        { "running, stop asked", Outcome::pending(journalWith(stopped)),
            "选中的片段已发送给 AI，无法撤回；如果复盘成功，结果仍会保存。可以稍后再查看。" },
        { "cancelled", Outcome::terminal(task("task_1", "cancelled")), "本次复盘已停止。" },
        { "cancelled with the budget code",
            Outcome::terminal(task("task_1", "cancelled", { .errorCode = "PROVIDER_BUDGET_EXHAUSTED" })),
            "本次复盘已停止。" },
        { "expired", Outcome::terminal(task("task_1", "succeeded", { .resultExpired = true })),
            "云端结果已过期，无法取回。不会自动重新生成。" },
        { "failed and expired", Outcome::terminal(task("task_1", "failed", { .resultExpired = true })),
            "云端结果已过期，无法取回。不会自动重新生成。" },
        { "failed, budget", Outcome::terminal(task("task_1", "failed", { .errorCode = "PROVIDER_BUDGET_EXHAUSTED" })),
            busyServiceSentence },
        { "failed", Outcome::terminal(task("task_1", "failed", { .errorCode = "MODEL_ERROR" })),
            "这次分析没有完成，可以重新选择内容后再提交。" },
        { "failed without a code", Outcome::terminal(task("task_1", "failed")),
            "这次分析没有完成，可以重新选择内容后再提交。" },
        { "empty", Outcome::empty(), "没有待处理的云端复盘。" },
    };
    for (const auto& [label, outcome, message] : cases) {
        EXPECT_EQ(Sentences::forOutcome(outcome), message) << label;
    }
}

} // namespace Corvale::status_sentence_tests
