#pragma once

#include "Corvale/backend/BackendClientError.h"
#include "Corvale/backend/BackendCredential.h"
#include "Corvale/backend/BackendCredentialStore.h"
#include "Corvale/backend/BackendEnvironment.h"
// ---- Endpoint types ----
#include "Corvale/backend/BackendDeletionStatus.h"
#include "Corvale/backend/BackendIdentity.h"
#include "Corvale/backend/BackendReviewTask.h"
#include "Corvale/backend/BackendSegment.h"
#include "Corvale/backend/BackendSessions.h"
#include "Corvale/backend/BackendSyncEvent.h"
#include "Corvale/backend/BackendSyncPage.h"
#include "Corvale/model/IssueFeedback.h"
#include "Corvale/model/IssueType.h"
#include "Corvale/model/ReviewArchive.h"
#include "Platform/Uuid.h"
// ---- End of endpoint types ----
#include "Platform/CancellationToken.h"
#include "Platform/json/Json.h"
#include "Platform/net/HttpRequest.h"
#include "Platform/net/HttpResponse.h"
#include "Platform/qt/Executor.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Platform::keychain {
class SecretStore;
}

namespace Corvale {

class BackendAccount;

// The only HTTP client of the backend. It keeps no state of its own besides
// its three constants: every operation reads the stored session credential
// afresh, and the checks before and after each request tie answers and
// removals to the credential that was used.
//
// Operations are coroutines: call and await them on a thread with a running
// event loop (the GUI thread); they resume there, and the blocking work
// (HTTP, keychain) runs on the executor the client is given. Keep the client,
// and that executor, alive until its tasks end. Every operation takes a cancellation token; a cancelled token,
// or a session credential that changed during the call, ends it with
// Platform::CancellationError, never with a BackendClientError.
class BackendClient {
public:
    // One blocking HTTP exchange, safe to call from any thread. Any status is
    // an answer; transport failures throw. Runs on a worker thread.
    using Transport = std::function<Platform::net::HttpResponse(
        const Platform::net::HttpRequest& request, const Platform::CancellationToken& cancellation)>;

    // Keeps the session in `keychain` (not null) under the environment's
    // credential service, account "session-v1". HTTP exchanges and keychain
    // calls run on `executor` (the application's I/O executor), which must
    // outlive the client. Without an environment, reads
    // BackendEnvironment::configured(); without a transport, uses send().
    // Throws BackendClientError::unavailable for any kind but production.
    BackendClient(Platform::qt::Executor& executor, std::shared_ptr<Platform::keychain::SecretStore> keychain,
        std::optional<BackendEnvironment> environment = std::nullopt, Transport transport = nullptr);
    // The same with the session kept in `credentials` (not null).
    BackendClient(Platform::qt::Executor& executor, std::optional<BackendEnvironment> environment,
        std::shared_ptr<BackendCredentialStore> credentials, Transport transport = nullptr);

    const BackendEnvironment& environment() const noexcept { return environment_; }

    // The account whose clean-up runs when the backend answers that the
    // account of the stored session is closed; none: nothing runs but the
    // credential's removal. The account must outlive the client's requests.
    // GUI thread.
    void reportClosedAccountsTo(BackendAccount* account) { closedAccounts_ = account; }

    // The default transport: one process-wide HTTP session without cookies
    // or cache that refuses every redirect (a 3xx is the final answer), ends
    // an exchange, body included, that takes longer than resourceTimeout as a
    // timed-out Platform::net::NetworkError, and stops reading an answer as
    // soon as it passes maximumTransportAnswerBytes, failing with
    // invalidResponse (the transport's answerTooLarge error nested in it).
    static Platform::net::HttpResponse send(
        const Platform::net::HttpRequest& request, const Platform::CancellationToken& cancellation);
    // The same with another bound on the whole exchange.
    static Platform::net::HttpResponse send(const Platform::net::HttpRequest& request,
        const Platform::CancellationToken& cancellation, std::chrono::milliseconds resourceTimeout);

    static constexpr std::size_t maximumRequestBodyBytes = 2'000'000;
    static constexpr std::size_t maximumTransportAnswerBytes = 1'000'000;
    static constexpr std::size_t maximumAnswerBytes = 128'000;
    static constexpr std::size_t maximumSyncAnswerBytes = 1'000'000;
    // Answers to paths starting with this (query included) may be larger.
    static constexpr const char* syncPathPrefix = "/v1/sync/reviews";
    static constexpr double requestTimeoutSeconds = 20.0;
    static constexpr std::chrono::seconds resourceTimeout { 30 };
    static constexpr int maximumRetryAfterSeconds = 86'400;

    // ---- Endpoint operations (BackendClientAccount.cpp, BackendClientReviews.cpp) ----
    // Account operations (BackendClientAccount.cpp). None retries; a failed
    // operation leaves the stored session as it was, apart from what the
    // request layer does on a 401.

    // Asks the backend to e-mail a sign-in code to `email` (already
    // validated by the caller). Sends no credential.
    QCoro::Task<> requestCode(QString email, Platform::CancellationToken cancellation = {});
    // Signs in with the e-mailed code and stores the new session, replacing
    // any stored one. With `expectedUserID` (a re-verification) the answer
    // must name that user; nothing is stored when any check fails.
    QCoro::Task<> signIn(QString email, QString code, std::optional<QString> expectedUserID = std::nullopt,
        Platform::CancellationToken cancellation = {});
    // Starts deleting the signed-in account; the status is returned unchecked.
    QCoro::Task<BackendDeletionStatus> beginDeletion(
        QString operationID, QString statusToken, Platform::CancellationToken cancellation = {});
    // Follows a deletion with the status token as the bearer, so it works
    // after the account and its session are gone. `operationID` must be a
    // canonical UUID text and `statusToken` 64 lower-case hexadecimal digits.
    QCoro::Task<BackendDeletionStatus> deletionStatus(
        QString operationID, QString statusToken, Platform::CancellationToken cancellation = {});
    // The stored session's user, without a request.
    QCoro::Task<std::optional<QString>> accountID();
    // "/v1/me", checked against this client's environment and stored user.
    QCoro::Task<BackendIdentity> identity(Platform::CancellationToken cancellation = {});

    // Review and review-sync operations (BackendClientReviews.cpp). With an
    // expected user, a stored session of another user ends the call with
    // CancellationError before anything is sent.

    // Submits redacted excerpts for a cloud review. `consent` is a local gate
    // and is not sent; the key goes only in the "Idempotency-Key" header.
    QCoro::Task<BackendReviewTask> submit(std::vector<BackendSegment> segments, QString idempotencyKey, bool consent,
        std::optional<QString> expectedUserID = std::nullopt, Platform::CancellationToken cancellation = {});
    // The task submitted with idempotency key `key`.
    QCoro::Task<BackendReviewTask> reviewByKey(QString key, std::optional<QString> expectedUserID = std::nullopt,
        Platform::CancellationToken cancellation = {});
    // The task with backend id `id`.
    QCoro::Task<BackendReviewTask> reviewByID(QString id, std::optional<QString> expectedUserID = std::nullopt,
        Platform::CancellationToken cancellation = {});
    QCoro::Task<BackendReviewTask> cancelReview(QString id, std::optional<QString> expectedUserID = std::nullopt,
        Platform::CancellationToken cancellation = {});
    // The sync feed after position `after` (not negative).
    QCoro::Task<BackendSyncPage> syncChanges(
        std::int64_t after, QString expectedUserID, Platform::CancellationToken cancellation = {});
    // Posts one local change. Which optional fields are sent depends on the
    // exact `kind`; the others are never written. `archive` is the review
    // a "create" change sends whole.
    QCoro::Task<BackendSyncEvent> syncChange(Platform::Uuid reviewID, QString mutationID, QString kind,
        std::optional<ReviewArchive> archive, std::optional<Platform::Uuid> issueID, std::optional<bool> selected,
        std::optional<IssueType> focusType, std::optional<IssueFeedback> feedbackReason, QString expectedUserID,
        Platform::CancellationToken cancellation = {});

    // More account operations (BackendClientAccount.cpp).

    // One page of the account's login sessions, before `before` when given.
    QCoro::Task<BackendSessions> sessions(
        std::optional<BackendSessions::Cursor> before = std::nullopt, Platform::CancellationToken cancellation = {});
    // Revokes one session; when it was this device's own, the stored session
    // that was sent is removed.
    QCoro::Task<> revokeSession(QString id, Platform::CancellationToken cancellation = {});
    QCoro::Task<> revokeOtherSessions(Platform::CancellationToken cancellation = {});
    // Signs out on the backend, then removes the session that was sent.
    QCoro::Task<> signOut(Platform::CancellationToken cancellation = {});
    // Removes whatever session is stored; no request.
    QCoro::Task<> forgetLocalSession();

    // "^[A-Za-z0-9_-]{1,128}$": user, session, task, idempotency and
    // mutation ids.
    static bool isIdentifier(const QString& text);
    // ---- End of endpoint operations ----

private:
    // Tests reach the request layer through it.
    friend class BackendClientTestAccess;

    // An answer whose content does not matter; any valid JSON decodes.
    struct EmptyResponse {
        static EmptyResponse fromJson(const Platform::json::Json&) { return {}; }
    };

    // The single request routine. `path` begins with one "/" and may carry a
    // query; a body (even an empty one) makes it a POST. Returns a 2xx answer;
    // throws BackendClientError for everything else, CancellationError when
    // cancelled. A 401 to a request with a credential first removes that
    // credential if it is still the stored one (and runs the closed-account
    // clean-up for "ACCOUNT_CLOSED").
    QCoro::Task<Platform::net::HttpResponse> request(QString path, std::optional<std::string> body,
        std::optional<BackendCredential> credential, std::optional<QString> key,
        Platform::CancellationToken cancellation);

    // The steps around a request made with the stored session credential,
    // for operations that carry them out inline:
    // the stored credential (signInRequired when none; CancellationError
    // when `expectedUserID` is given and differs from its user) ...
    QCoro::Task<BackendCredential> sessionCredential(std::optional<QString> expectedUserID);
    // ... and, after the answer, CancellationError unless the stored
    // credential is still exactly `used`.
    QCoro::Task<> confirmSessionCredential(BackendCredential used);

    // Decodes a JSON answer with `T::fromJson(const Platform::json::Json&)`;
    // any failure to parse or decode is invalidResponse.
    template <typename T> static T decodeAnswer(const std::string& body);

    // request() with the stored session credential, checked before and after.
    QCoro::Task<Platform::net::HttpResponse> authorizedRequest(QString path, std::optional<std::string> body,
        std::optional<QString> key, std::optional<QString> expectedUserID, Platform::CancellationToken cancellation);

    template <typename T>
    QCoro::Task<T> authorized(QString path, std::optional<std::string> body, std::optional<QString> key,
        std::optional<QString> expectedUserID, Platform::CancellationToken cancellation);

    QCoro::Task<> cleanUpRejectedCredential(BackendCredential presented, std::string body);

    Platform::qt::Executor& executor_;
    std::shared_ptr<BackendCredentialStore> credentials_;
    Transport transport_;
    BackendAccount* closedAccounts_ = nullptr;
    BackendEnvironment environment_;
};

template <typename T> T BackendClient::decodeAnswer(const std::string& body)
{
    try {
        return T::fromJson(Platform::json::parse(body));
    } catch (const BackendClientError&) {
        throw;
    } catch (const std::exception&) {
        throw BackendClientError(BackendClientError::Kind::invalidResponse);
    }
}

template <typename T>
QCoro::Task<T> BackendClient::authorized(QString path, std::optional<std::string> body, std::optional<QString> key,
    std::optional<QString> expectedUserID, Platform::CancellationToken cancellation)
{
    const auto answer = co_await authorizedRequest(
        std::move(path), std::move(body), std::move(key), std::move(expectedUserID), std::move(cancellation));
    co_return decodeAnswer<T>(answer.body);
}

} // namespace Corvale
