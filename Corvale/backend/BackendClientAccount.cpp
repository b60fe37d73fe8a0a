/*
 * Implements the account operations of the backend client: sign-in by e-mailed code, identity,
 * login sessions, sign-out and account deletion. Each operation builds a path and JSON body here
 * and hands them to request(), authorizedRequest() or authorized<T>(), then checks the decoded
 * answer against what was sent or what is stored. The stored session lives in credentials_: signIn
 * writes it, and revokeSession, signOut and forgetLocalSession remove it by passing the exact
 * credential they read. deletionStatus does not use the stored session; its credential is built
 * from the operation id and status token.
 */
#include "Corvale/backend/BackendClient.h"

#include "Corvale/backend/BackendWireDecoding.h"
#include "Platform/text/Graphemes.h"
#include "Corvale/backend/BackendRequestParts.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace Corvale {

using backend_request::fail;
using backend_request::noBody;
using backend_request::noKey;

namespace json = Platform::json;
using Platform::net::HttpResponse;

namespace {

// The answer header that carries the new session token after sign-in; sessionToken() reads it.
constexpr const char* sessionTokenHeader = "set-auth-token";
// Counted in grapheme clusters by sessionToken(), not in bytes or UTF-16 units.
constexpr std::size_t maximumSessionTokenCharacters = 4096;

// Named empty arguments for awaited calls, used instead of writing std::nullopt inside a co_await
// expression.
std::optional<QString> noUser()
{
    return std::nullopt;
}

std::optional<BackendCredential> noCredential()
{
    return std::nullopt;
}

// The answer of the sign-in: {"user": {"id": string}}.
struct Login {
    // Decoding only requires a string; signIn then checks it with isIdentifier before anything is
    // stored.
    QString userID;

    static Login fromJson(const json::Json& object)
    {
        // A missing "user" object or a non-string "id" throws from the wire helpers, and
        // decodeAnswer turns that into invalidResponse.
        return { wire::requireText(wire::requireObject(object, "user"), "id") };
    }
};

// The answer of a session revocation.
struct Revoked {
    // True when the revoked session was the one this device presented; revokeSession then removes
    // the stored credential.
    bool currentRevoked = false;

    static Revoked fromJson(const json::Json& object) { return { json::require<bool>(object, "currentRevoked") }; }
};

// 1 to 4,096 user-perceived characters, none of them white space or a line
// break (all of which are in the Unicode White_Space set).
std::optional<QString> sessionToken(const HttpResponse& response)
{
    // A missing header, an empty one, or one longer than 4,096 grapheme clusters gives no token,
    // and signIn then fails with invalidResponse.
    const auto value = response.headers.value(sessionTokenHeader);
    if (!value || value->empty() || Platform::text::graphemeClusters(*value).size() > maximumSessionTokenCharacters) {
        return std::nullopt;
    }
    const QString token = QString::fromStdString(*value);
    // Checks every UTF-16 unit, so white space anywhere rejects the token: "abc def" fails just
    // like " abc".
    const bool blank = std::any_of(token.begin(), token.end(), [](QChar c) { return u_isUWhiteSpace(c.unicode()); });
    return blank ? std::nullopt : std::optional(token);
}

// Only lower-case letters are accepted, so a token containing "A" to "F" fails isStatusToken.
bool isLowerHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
}

// Exactly 64 characters; 63 digits or a single capital letter fails, and deletionStatus then
// throws invalidInput before sending anything.
bool isStatusToken(const QString& token)
{
    return token.size() == 64 && std::all_of(token.begin(), token.end(), isLowerHex);
}

// The only states deletionStatus accepts; any other status text in an answer becomes
// invalidResponse.
bool isAcceptedDeletionState(const QString& status)
{
    return status == QLatin1String("processing") || status == QLatin1String("completed")
        || status == QLatin1String("needs_attention");
}

// JSON text of `object`; callers wrap it in an optional, so a body is present and the request is
// sent as a POST.
std::string body(const json::Json& object)
{
    return json::write(object);
}

// Arguments of awaited calls are built as named values first: g++ 12 may
// destroy a temporary made inside a co_await expression twice.
std::optional<std::string> emptyBody()
{
    // A present "{}" body makes request() send a POST to endpoints that take no fields.
    return std::string("{}");
}

} // namespace

// Counts UTF-16 units and allows ASCII only, so "", a 129-character string and any non-ASCII text
// all fail. Used both for ids put into paths and for ids read from answers.
bool BackendClient::isIdentifier(const QString& text)
{
    const auto allowed = [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
    };
    return !text.isEmpty() && text.size() <= 128 && std::all_of(text.begin(), text.end(), allowed);
}

// Sends no credential, so a 401 answer here removes nothing from the store.
QCoro::Task<> BackendClient::requestCode(QString email, Platform::CancellationToken cancellation)
{
    QString path = QStringLiteral("/api/auth/email-otp/send-verification-otp");
    std::optional<std::string> sent = body({ { "email", email.toStdString() }, { "type", "sign-in" } });
    co_await request(std::move(path), std::move(sent), noCredential(), noKey(), std::move(cancellation));
}

QCoro::Task<> BackendClient::signIn(
    QString email, QString code, std::optional<QString> expectedUserID, Platform::CancellationToken cancellation)
{
    QString path = QStringLiteral("/api/auth/sign-in/email-otp");
    std::optional<std::string> sent = body({ { "email", email.toStdString() }, { "otp", code.toStdString() } });
    const HttpResponse answer
        = co_await request(std::move(path), std::move(sent), noCredential(), noKey(), std::move(cancellation));
    // The token comes from a header and the user from the body; both are checked before anything
    // is saved, so a failed check leaves any earlier session stored.
    const std::optional<QString> token = sessionToken(answer);
    if (!token) {
        fail(BackendClientError::Kind::invalidResponse);
    }
    const Login login = decodeAnswer<Login>(answer.body);
    // With expectedUserID, a code that signs in a different user is rejected as invalidResponse,
    // and the stored session is left unchanged.
    if (!isIdentifier(login.userID) || (expectedUserID && *expectedUserID != login.userID)) {
        fail(BackendClientError::Kind::invalidResponse);
    }
    BackendCredential credential { login.userID, *token };
    co_await credentials_->save(std::move(credential));
}

QCoro::Task<BackendDeletionStatus> BackendClient::beginDeletion(
    QString operationID, QString statusToken, Platform::CancellationToken cancellation)
{
    QString path = QStringLiteral("/v1/me/delete-account");
    // Sends a fixed confirmation text along with the caller's operation id and status token;
    // deletionStatus later presents that same pair as its credential.
    std::optional<std::string> sent = body({
        { "confirmation", "注销账号" },
        { "operationID", operationID.toStdString() },
        { "statusToken", statusToken.toStdString() },
    });
    // Any signed-in user may start a deletion; the answer is decoded, but its status is not
    // checked the way deletionStatus checks it.
    co_return co_await authorized<BackendDeletionStatus>(
        std::move(path), std::move(sent), noKey(), noUser(), std::move(cancellation));
}

QCoro::Task<BackendDeletionStatus> BackendClient::deletionStatus(
    QString operationID, QString statusToken, Platform::CancellationToken cancellation)
{
    // Both values are checked locally first, because the operation id goes into the path and both
    // go into the credential.
    if (!Platform::Uuid::fromString(operationID.toStdString()) || !isStatusToken(statusToken)) {
        fail(BackendClientError::Kind::invalidInput);
    }
    // The status token is the bearer: the stored session is neither read nor
    // needed, and a 401 here never touches it.
    QString path = QStringLiteral("/v1/account-deletion/") + operationID;
    // The credential is built from the operation id and the status token rather than read from the
    // store.
    std::optional<BackendCredential> credential = BackendCredential { operationID, statusToken };
    const HttpResponse answer
        = co_await request(std::move(path), noBody(), std::move(credential), noKey(), std::move(cancellation));
    const auto status = decodeAnswer<BackendDeletionStatus>(answer.body);
    // The answer must name the requested operation and be in an accepted state; an answer for a
    // different operation id fails with invalidResponse.
    if (status.operationID != operationID || !isAcceptedDeletionState(status.status)) {
        fail(BackendClientError::Kind::invalidResponse);
    }
    co_return status;
}

QCoro::Task<std::optional<QString>> BackendClient::accountID()
{
    // Reads the store on every call; the client keeps no copy of the user id.
    const auto stored = co_await credentials_->load();
    co_return stored ? std::optional(stored->userID) : std::nullopt;
}

QCoro::Task<BackendIdentity> BackendClient::identity(Platform::CancellationToken cancellation)
{
    QString path = QStringLiteral("/v1/me");
    const HttpResponse answer
        = co_await authorizedRequest(std::move(path), noBody(), noKey(), noUser(), std::move(cancellation));
    const auto identity = decodeAnswer<BackendIdentity>(answer.body);
    // The answer's environment text must equal rawValue of this client's kind, or the identity is
    // rejected.
    if (identity.environment != BackendEnvironment::rawValue(environment_.kind())) {
        fail(BackendClientError::Kind::invalidResponse);
    }
    // Reads the store again after the answer; the identity must name the user stored now and be a
    // well-formed id.
    const std::optional<QString> storedUserID = co_await accountID();
    if (!storedUserID || *storedUserID != identity.userID || !isIdentifier(identity.userID)) {
        fail(BackendClientError::Kind::invalidResponse);
    }
    co_return identity;
}

QCoro::Task<BackendSessions> BackendClient::sessions(
    std::optional<BackendSessions::Cursor> before, Platform::CancellationToken cancellation)
{
    QString path = QStringLiteral("/v1/me/sessions");
    if (before) {
        // Both cursor parts go into the query unescaped, so the id must pass isIdentifier and the
        // time must not be negative.
        if (!isIdentifier(before->id) || before->createdAt < 0) {
            fail(BackendClientError::Kind::invalidInput);
        }
        // For example, createdAt 1700 and id "s_1" give
        // "/v1/me/sessions?beforeTime=1700&beforeID=s_1".
        path += QStringLiteral("?beforeTime=%1&beforeID=%2").arg(before->createdAt).arg(before->id);
    }
    co_return co_await authorized<BackendSessions>(
        std::move(path), noBody(), noKey(), noUser(), std::move(cancellation));
}

QCoro::Task<> BackendClient::revokeSession(QString id, Platform::CancellationToken cancellation)
{
    if (!isIdentifier(id)) {
        fail(BackendClientError::Kind::invalidInput);
    }
    // Calls request() directly, so `sent` is kept here and exactly that credential is removed if
    // the answer says the current session was revoked.
    const BackendCredential sent = co_await sessionCredential(noUser());
    QString path = QStringLiteral("/v1/me/sessions/") + id + QStringLiteral("/revoke");
    std::optional<BackendCredential> credential = sent;
    const HttpResponse answer
        = co_await request(std::move(path), emptyBody(), std::move(credential), noKey(), std::move(cancellation));
    // A malformed answer throws invalidResponse before any removal happens.
    if (decodeAnswer<Revoked>(answer.body).currentRevoked) {
        co_await credentials_->remove(sent);
    }
}

QCoro::Task<> BackendClient::revokeOtherSessions(Platform::CancellationToken cancellation)
{
    QString path = QStringLiteral("/v1/me/sessions/revoke-others");
    // EmptyResponse accepts any valid JSON answer, and the result is discarded.
    co_await authorized<EmptyResponse>(std::move(path), emptyBody(), noKey(), noUser(), std::move(cancellation));
}

QCoro::Task<> BackendClient::signOut(Platform::CancellationToken cancellation)
{
    // Nothing stored means nothing to end on the backend: signed out already.
    const std::optional<BackendCredential> stored = co_await credentials_->load();
    if (!stored) {
        co_return;
    }
    // A copy, so the removal after the request targets exactly the credential that was sent.
    const BackendCredential sent = *stored;
    QString path = QStringLiteral("/api/auth/sign-out");
    std::optional<BackendCredential> credential = sent;
    co_await request(std::move(path), emptyBody(), std::move(credential), noKey(), std::move(cancellation));
    // Reached only after a 2xx answer; when the request throws, the stored session stays, apart
    // from what request() itself does on a 401.
    co_await credentials_->remove(sent);
}

QCoro::Task<> BackendClient::forgetLocalSession()
{
    // Loads the stored session and removes that same credential; with nothing stored, this does
    // nothing.
    if (const auto stored = co_await credentials_->load()) {
        co_await credentials_->remove(*stored);
    }
}

} // namespace Corvale
