/*
 * Implements the review and sync operations of the backend client. Each one checks its inputs
 * locally, throwing invalidInput or consentRequired before any request, then builds a path and an
 * optional JSON body and sends them through authorizedRequest() or authorized<T>(), which read and
 * re-check the stored session around the exchange. Answers are decoded into the endpoint types
 * with decodeAnswer(), so any malformed answer becomes invalidResponse. Sync change bodies come
 * from changeBody(), which picks the fields to send by the exact change kind.
 */
#include "Corvale/backend/BackendClient.h"
#include "Corvale/backend/BackendRequestParts.h"

namespace Corvale {

using backend_request::fail;
using backend_request::noBody;
using backend_request::noKey;

namespace json = Platform::json;
using Platform::net::HttpResponse;

namespace {

// Arguments of awaited calls are built as named values first: g++ 12 may
// destroy a temporary made inside a co_await expression twice.
void requireIdentifier(const QString& text)
{
    // Ids are inserted into paths unescaped, so only the identifier alphabet is let through.
    if (!BackendClient::isIdentifier(text)) {
        fail(BackendClientError::Kind::invalidInput);
    }
}

json::Json orNull(const std::optional<Platform::Uuid>& uuid)
{
    // An absent value becomes JSON null, so the key is still written.
    return uuid ? json::Json(uuid->uuidString()) : json::Json(nullptr);
}

json::Json orNull(const std::optional<bool>& flag)
{
    return flag ? json::Json(*flag) : json::Json(nullptr);
}

// The change body: mutationID and kind always, then exactly the keys of the
// kind (null for one it calls for without a value). Keys of other kinds are
// never written, whatever the arguments hold. Written with sorted keys at
// every level, the archive's nested objects included.
std::string changeBody(const QString& mutationID, const QString& kind, const std::optional<ReviewArchive>& archive,
    const std::optional<Platform::Uuid>& issueID, std::optional<bool> selected, std::optional<IssueType> focusType,
    std::optional<IssueFeedback> feedbackReason)
{
    // Any further keys depend on kind; an unlisted kind such as "rename" sends only these two
    // keys.
    json::Json body { { "mutationID", mutationID.toStdString() }, { "kind", kind.toStdString() } };
    if (kind == QLatin1String("create")) {
        // A "create" without an archive still writes "archive": null.
        body["archive"] = archive ? archive->toJson() : json::Json(nullptr);
    } else if (kind == QLatin1String("highlight") || kind == QLatin1String("dismiss")) {
        body["issueID"] = orNull(issueID);
        body["selected"] = orNull(selected);
        // Unlike the other keys, feedbackReason is left out rather than set to null when absent,
        // and it is written only for "dismiss".
        if (kind == QLatin1String("dismiss") && feedbackReason) {
            body["feedbackReason"] = feedbackReason->toJson();
        }
    } else if (kind == QLatin1String("focus")) {
        body["focusType"] = focusType ? focusType->toJson() : json::Json(nullptr);
    }
    return json::write(body);
}

} // namespace

QCoro::Task<BackendReviewTask> BackendClient::submit(std::vector<BackendSegment> segments, QString idempotencyKey,
    bool consent, std::optional<QString> expectedUserID, Platform::CancellationToken cancellation)
{
    // Checked first, so a missing consent is reported even when the other inputs are also invalid,
    // and nothing is sent.
    if (!consent) {
        fail(BackendClientError::Kind::consentRequired);
    }
    // An empty segment list is rejected here, as is a malformed idempotency key.
    if (!isIdentifier(idempotencyKey) || segments.empty()) {
        fail(BackendClientError::Kind::invalidInput);
    }
    json::Json list = json::Json::array();
    for (const BackendSegment& segment : segments) {
        list.push_back(segment.toJson());
    }
    QString path = QStringLiteral("/v1/reviews");
    std::optional<std::string> body = json::write({ { "segments", std::move(list) } });
    // The key is sent only as a header; the body holds the segments alone.
    std::optional<QString> key = std::move(idempotencyKey);
    const HttpResponse answer = co_await authorizedRequest(
        std::move(path), std::move(body), std::move(key), std::move(expectedUserID), std::move(cancellation));
    co_return decodeAnswer<BackendReviewTask>(answer.body);
}

QCoro::Task<BackendReviewTask> BackendClient::reviewByKey(
    QString key, std::optional<QString> expectedUserID, Platform::CancellationToken cancellation)
{
    requireIdentifier(key);
    QString path = QStringLiteral("/v1/reviews/by-key/") + key;
    const HttpResponse answer = co_await authorizedRequest(
        std::move(path), noBody(), noKey(), std::move(expectedUserID), std::move(cancellation));
    co_return decodeAnswer<BackendReviewTask>(answer.body);
}

QCoro::Task<BackendReviewTask> BackendClient::reviewByID(
    QString id, std::optional<QString> expectedUserID, Platform::CancellationToken cancellation)
{
    requireIdentifier(id);
    QString path = QStringLiteral("/v1/reviews/") + id;
    const HttpResponse answer = co_await authorizedRequest(
        std::move(path), noBody(), noKey(), std::move(expectedUserID), std::move(cancellation));
    co_return decodeAnswer<BackendReviewTask>(answer.body);
}

QCoro::Task<BackendReviewTask> BackendClient::cancelReview(
    QString id, std::optional<QString> expectedUserID, Platform::CancellationToken cancellation)
{
    requireIdentifier(id);
    QString path = QStringLiteral("/v1/reviews/") + id + QStringLiteral("/cancel");
    // A present body makes this a POST, even though it carries no fields.
    std::optional<std::string> body = std::string("{}");
    const HttpResponse answer = co_await authorizedRequest(
        std::move(path), std::move(body), noKey(), std::move(expectedUserID), std::move(cancellation));
    co_return decodeAnswer<BackendReviewTask>(answer.body);
}

QCoro::Task<BackendSyncPage> BackendClient::syncChanges(
    std::int64_t after, QString expectedUserID, Platform::CancellationToken cancellation)
{
    // Negative positions are rejected before anything is read from the store or sent.
    if (after < 0) {
        fail(BackendClientError::Kind::invalidInput);
    }
    // For example, after 42 gives "/v1/sync/reviews?after=42"; because this path starts with
    // syncPathPrefix, the answer may be as large as the sync limit.
    QString path = QStringLiteral("/v1/sync/reviews?after=%1").arg(after);
    std::optional<QString> expected = std::move(expectedUserID);
    co_return co_await authorized<BackendSyncPage>(
        std::move(path), noBody(), noKey(), std::move(expected), std::move(cancellation));
}

QCoro::Task<BackendSyncEvent> BackendClient::syncChange(Platform::Uuid reviewID, QString mutationID, QString kind,
    std::optional<ReviewArchive> archive, std::optional<Platform::Uuid> issueID, std::optional<bool> selected,
    std::optional<IssueType> focusType, std::optional<IssueFeedback> feedbackReason, QString expectedUserID,
    Platform::CancellationToken cancellation)
{
    requireIdentifier(mutationID);
    // The review id is lower-cased in the path, whatever case uuidString() returns.
    QString path = QStringLiteral("/v1/sync/reviews/") + QString::fromStdString(reviewID.uuidString()).toLower()
        + QStringLiteral("/events");
    // kind itself is not checked here; changeBody alone decides which fields go with it.
    std::optional<std::string> body
        = changeBody(mutationID, kind, archive, issueID, selected, focusType, feedbackReason);
    std::optional<QString> expected = std::move(expectedUserID);
    const HttpResponse answer = co_await authorizedRequest(
        std::move(path), std::move(body), noKey(), std::move(expected), std::move(cancellation));
    co_return decodeAnswer<BackendSyncEvent>(answer.body);
}

} // namespace Corvale
