/*
 * Turns runner errors and outcomes into the status sentences shown for a cloud review. forError
 * rethrows the stored exception and sorts it by type. Client HTTP errors go to forHttp, workflow
 * errors to forWorkflowError, and anything unrecognised gets the shared unconfirmed sentence.
 * forOutcome picks a sentence per outcome kind, and forTerminal splits ended tasks by state,
 * expiry and error code. Only the sign-in cases set the report's second field to true explicitly,
 * and only the rate-limit report carries a wait in seconds.
 */
#include "Corvale/cloud-review/BackendReviewStatusSentences.h"

#include "Corvale/backend/BackendClientError.h"
#include "Corvale/cloud-review/BackendWorkflowError.h"
#include "Platform/CancellationToken.h"

#include <algorithm>

namespace Corvale {

namespace {

using ErrorReport = BackendReviewStatusSentences::ErrorReport;

// The wait used when a 429 response gives no retry-after value.
constexpr int defaultRateLimitSeconds = 60;
// Caps a server-given wait at one day.
constexpr int longestRateLimitSeconds = 86'400;
constexpr int secondsPerHour = 3'600;

ErrorReport sentence(const QString& message)
{
    return ErrorReport { message };
}

// The shared fallback for errors that have no sentence of their own.
QString unconfirmed()
{
    return QStringLiteral("还没确认结果，请稍后继续查看。不会重复提交。");
}

ErrorReport forWorkflowError(const BackendWorkflowError& error)
{
    switch (error.kind()) {
    case BackendWorkflowError::Kind::pendingReview:
        return sentence(QStringLiteral("上次复盘还没结束，请先继续查看或停止本次复盘。"));
    case BackendWorkflowError::Kind::storage:
        return sentence(QStringLiteral("暂时无法保存复盘，请稍后继续查看。上次内容会保留。"));
    case BackendWorkflowError::Kind::busy:
    // busy and invalidTask have no sentence of their own and fall through to the fallback below.
    case BackendWorkflowError::Kind::invalidTask:
        break;
    }
    return sentence(unconfirmed());
}

} // namespace

QString BackendReviewStatusSentences::checking()
{
    return QStringLiteral("正在确认云端复盘状态…");
}

QString BackendReviewStatusSentences::stopping()
{
    return QStringLiteral("正在确认停止；已经完成的结果仍会保存。");
}

QString BackendReviewStatusSentences::busyService()
{
    return QStringLiteral("分析服务暂时繁忙，请稍后再试。选中的内容已保留。");
}

ErrorReport BackendReviewStatusSentences::forError(const std::exception_ptr& error, bool canRetry)
{
    try {
        // error must hold an exception, because std::rethrow_exception on a null pointer is
        // undefined.
        std::rethrow_exception(error);
    } catch (const BackendClientError& clientError) {
        switch (clientError.kind()) {
        case BackendClientError::Kind::signInRequired:
            return ErrorReport { QStringLiteral("请先登录，再使用云端复盘。"), true };
        case BackendClientError::Kind::consentRequired:
            return sentence(QStringLiteral("请先允许将选中的脱敏文字发送到云端。"));
        case BackendClientError::Kind::http:
            // Only HTTP errors reach forHttp. Any other client error kind not listed above gets
            // the fallback.
            return forHttp(clientError.status(), clientError.code(), clientError.retryAfterSeconds(), canRetry);
        default:
            return sentence(unconfirmed());
        }
    } catch (const BackendWorkflowError& workflowError) {
        return forWorkflowError(workflowError);
    } catch (const Platform::CancellationError&) {
        // Catches cancellation of the caller's token or of a pause that escaped the runner.
        return sentence(QStringLiteral("操作已中断或账号已切换。请登录原账号后查看任务状态。"));
    } catch (...) {
        return sentence(unconfirmed());
    }
}

ErrorReport BackendReviewStatusSentences::forHttp(
    int status, const std::optional<QString>& code, std::optional<int> retryAfterSeconds, bool canRetry)
{
    // The budget code wins over every status, 401 and 429 included.
    if (code == QLatin1String(providerBudgetExhausted)) {
        return sentence(busyService());
    }
    switch (status) {
    case 401:
        return ErrorReport { QStringLiteral("登录已失效，请重新登录。"), true };
    case 404:
        // canRetry decides whether the sentence points the user to resubmitting the last content.
        return sentence(canRetry ? QStringLiteral("暂时没查到上次复盘。需要时可在“更多操作”中重新提交上次内容。")
                                 : QStringLiteral("暂时没查到上次复盘，请稍后继续查看。"));
    case 429: {
        // The wait in seconds is also returned in the report, so the caller can hold off for the
        // same time.
        const int seconds = rateLimitSeconds(retryAfterSeconds);
        return ErrorReport { QStringLiteral("请求较多，请在 ") + waitingTime(seconds)
                + QStringLiteral(" 后重试。不会自动重复提交。"),
            false, seconds };
    }
    default:
        return sentence(QStringLiteral("暂时无法连接，请稍后继续查看。不会重复提交。"));
    }
}

int BackendReviewStatusSentences::rateLimitSeconds(std::optional<int> retryAfterSeconds)
{
    if (!retryAfterSeconds) {
        return defaultRateLimitSeconds;
    }
    // Examples: no value gives 60, zero or a negative value gives 1, and 100,000 gives 86,400.
    return std::clamp(*retryAfterSeconds, 1, longestRateLimitSeconds);
}

QString BackendReviewStatusSentences::waitingTime(int seconds)
{
    // Waits under an hour are shown in whole seconds, for example 59 or 3,599.
    if (seconds < secondsPerHour) {
        return QString::number(seconds) + QStringLiteral(" 秒");
    }
    // Rounds up to whole hours: 3,600 s gives 1 hour, 3,601 s gives 2, and the 86,400 s cap gives
    // 24.
    const int hours = (seconds + secondsPerHour - 1) / secondsPerHour;
    return QStringLiteral("约 ") + QString::number(hours) + QStringLiteral(" 小时");
}

QString BackendReviewStatusSentences::forOutcome(const BackendReviewRunOutcome& outcome)
{
    switch (outcome.kind()) {
    case BackendReviewRunOutcome::Kind::saved:
    case BackendReviewRunOutcome::Kind::previouslySaved:
        return QStringLiteral("复盘已保存到历史。");
    case BackendReviewRunOutcome::Kind::pending: {
        const auto& pending = outcome.journal().pending;
        // A pending review whose stop was already requested gets its own sentence instead of the
        // plain still-running one.
        if (pending && pending->cancellationRequested) {
            return QStringLiteral("选中的片段已发送给 AI，无法撤回；如果复盘成功，结果仍会保存。可以稍后再查看。");
        }
        return QStringLiteral("仍在生成复盘。可以先离开，稍后点“继续查看”。");
    }
    case BackendReviewRunOutcome::Kind::terminal:
        return forTerminal(outcome.task());
    case BackendReviewRunOutcome::Kind::empty:
        break;
    }
    return QStringLiteral("没有待处理的云端复盘。");
}

QString BackendReviewStatusSentences::forTerminal(const BackendReviewTask& task)
{
    // Cancellation is checked first, so a cancelled task never reports expiry or a budget error.
    if (task.state == QLatin1String("cancelled")) {
        return QStringLiteral("本次复盘已停止。");
    }
    if (task.resultExpired) {
        return QStringLiteral("云端结果已过期，无法取回。不会自动重新生成。");
    }
    // The provider budget code shares the busy-service sentence with forHttp.
    if (task.errorCode == QLatin1String(providerBudgetExhausted)) {
        return busyService();
    }
    return QStringLiteral("这次分析没有完成，可以重新选择内容后再提交。");
}

} // namespace Corvale
