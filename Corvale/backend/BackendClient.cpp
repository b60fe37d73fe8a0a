/*
 * Sends HTTP requests to the backend environment, which must be production. request checks that
 * the path stays on the base URL's scheme, host and port. It then adds the headers, runs the
 * transport on the executor and rejects oversized or redirected answers. Any non-success status is
 * turned into a BackendClientError that carries the error code and the Retry-After value.
 * authorizedRequest loads the stored credential, sends with it, then confirms the store still
 * holds the same credential. When a credential meets a 401, it is removed, and an ACCOUNT_CLOSED
 * answer may also clear the closed account. By default the transport is one curl session shared by
 * the whole process.
 */
#include "Corvale/backend/BackendClient.h"

#include "Corvale/backend/BackendKeychainStore.h"
#include "Corvale/backend/BackendLog.h"
#include "Corvale/backend/BackendRequestParts.h"
#include "Corvale/base/BackendAccount.h"
#include "Platform/DescribeException.h"
#include "Platform/net/CurlHttpTransport.h"
#include "Platform/net/NetworkError.h"
#include "Platform/net/Url.h"
#include "Platform/qt/RunOffThread.h"

#include <QUrl>

#include <charconv>
#include <cstdint>
#include <exception>

namespace Corvale {

using backend_request::fail;

namespace {

using Platform::net::HttpRequest;
using Platform::net::HttpResponse;
using Platform::qt::runOffThread;

// The "code" of an error body {"error": {"code": string}}, or none.
std::optional<std::string> errorBodyCode(const std::string& body)
{
    // Invalid JSON, a missing key or a non-string code all throw, and the throw becomes none. For
    // example, {"error":{"code":5}} gives none.
    try {
        return Platform::json::parse(body).at("error").at("code").get<std::string>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// "^[A-Z_]{1,64}$"
bool isErrorCode(const std::string& code)
{
    // Only upper-case ASCII letters and underscores are allowed, 1 to 64 of them. "ACCOUNT_CLOSED"
    // passes; "account_closed" fails.
    if (code.empty() || code.size() > 64) {
        return false;
    }
    for (const char c : code) {
        if (!((c >= 'A' && c <= 'Z') || c == '_')) {
            return false;
        }
    }
    return true;
}

// A decimal integer with an optional sign and nothing else, raised to at
// least 1 and lowered to at most a day; none for a date or any other text.
std::optional<int> retryAfterSeconds(const std::optional<std::string>& value)
{
    if (!value || value->empty()) {
        return std::nullopt;
    }
    std::string_view digits = *value;
    bool negative = false;
    // The sign is removed before the digit check. A bare "+" is then empty and gives none.
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // Text such as "1.5", " 30" or an HTTP date contains a non-digit and gives none.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    // Beyond a 64-bit integer the text does not parse at all.
    const std::uint64_t limit = negative ? 9'223'372'036'854'775'808ULL : 9'223'372'036'854'775'807ULL;
    // The limit is the magnitude of the most negative or most positive signed 64-bit value. Worked
    // values: "-5" gives 1, "0" gives 1, and "120" gives 120. A larger number is cut to
    // maximumRetryAfterSeconds.
    if (error != std::errc() || end != digits.data() + digits.size() || magnitude > limit) {
        return std::nullopt;
    }
    if (negative || magnitude < 1) {
        return 1;
    }
    return static_cast<int>(std::min<std::uint64_t>(magnitude, BackendClient::maximumRetryAfterSeconds));
}

BackendClientError httpError(const HttpResponse& response)
{
    std::optional<QString> code;
    // A code that fails the format check is dropped, but the status and Retry-After value are
    // still reported.
    if (const auto text = errorBodyCode(response.body); text && isErrorCode(*text)) {
        code = QString::fromStdString(*text);
    }
    return BackendClientError::http(
        static_cast<int>(response.statusCode), code, retryAfterSeconds(response.headers.value("Retry-After")));
}

Platform::net::CurlHttpTransport& session()
{
    // Created on the first request and kept for the life of the process; it
    // holds no cookies or cache, and the requests never follow redirects.
    static Platform::net::CurlHttpTransport transport;
    return transport;
}

// A plain function, not a coroutine: the work and its captures are built
// outside any coroutine frame.
QCoro::Task<HttpResponse> exchangeOffThread(Platform::qt::Executor& executor, BackendClient::Transport transport,
    HttpRequest request, Platform::CancellationToken cancellation)
{
    // The lambda owns the transport, request and token by move, so they outlive the caller while
    // the executor runs them.
    return runOffThread(executor,
        [transport = std::move(transport), request = std::move(request), cancellation = std::move(cancellation)] {
            return transport(request, cancellation);
        });
}

} // namespace

// The delegated constructor runs its body first, so a non-production environment fails before any
// keychain store is made.
BackendClient::BackendClient(Platform::qt::Executor& executor,
    std::shared_ptr<Platform::keychain::SecretStore> keychain, std::optional<BackendEnvironment> environment,
    Transport transport)
    : BackendClient(executor, std::move(environment), nullptr, std::move(transport))
{
    // The environment is settled only now, and with it the item's service.
    credentials_ = std::make_shared<BackendKeychainStore>(
        executor, environment_, BackendKeychainStore::sessionPurpose, std::move(keychain));
}

BackendClient::BackendClient(Platform::qt::Executor& executor, std::optional<BackendEnvironment> environment,
    std::shared_ptr<BackendCredentialStore> credentials, Transport transport)
    : executor_(executor)
    , credentials_(std::move(credentials))
    , environment_(environment ? std::move(*environment) : BackendEnvironment::configured())
{
    // Only production is accepted; every other kind fails with unavailable.
    if (environment_.kind() != BackendEnvironment::Kind::production) {
        fail(BackendClientError::Kind::unavailable);
    }
    // Without an injected transport, requests go through the static send and so through the shared
    // curl session.
    transport_ = transport ? std::move(transport)
                           : Transport([](const HttpRequest& request, const Platform::CancellationToken& cancellation) {
                                 return BackendClient::send(request, cancellation);
                             });
}

HttpResponse BackendClient::send(const HttpRequest& request, const Platform::CancellationToken& cancellation)
{
    return send(request, cancellation, resourceTimeout);
}

HttpResponse BackendClient::send(const HttpRequest& request, const Platform::CancellationToken& cancellation,
    std::chrono::milliseconds resourceTimeout)
{
    // Works on a copy so that the caller's request keeps its own settings. Redirects are off here,
    // and request also rejects a final URL that differs from the requested one.
    HttpRequest exchange = request;
    exchange.followRedirects = false;
    exchange.totalTimeout = resourceTimeout;
    exchange.maximumBodyBytes = maximumTransportAnswerBytes;
    try {
        return session().send(exchange, cancellation);
    } catch (const Platform::net::NetworkError& error) {
        // Only an over-large answer is rewrapped as invalidResponse; every other network error
        // propagates unchanged.
        if (error.kind() != Platform::net::NetworkError::Kind::answerTooLarge) {
            throw;
        }
        // The transport's error stays nested: it tells how much had arrived.
        std::throw_with_nested(BackendClientError(BackendClientError::Kind::invalidResponse));
    }
}

QCoro::Task<HttpResponse> BackendClient::request(QString path, std::optional<std::string> body,
    std::optional<BackendCredential> credential, std::optional<QString> key, Platform::CancellationToken cancellation)
{
    cancellation.throwIfCancelled();
    // The path needs exactly one leading slash, because "//other/x" would be read as a new host.
    // It must also be a valid strict URL reference.
    if (!path.startsWith(u'/') || path.startsWith(QStringLiteral("//")) || !QUrl(path, QUrl::StrictMode).isValid()) {
        fail(BackendClientError::Kind::invalidInput);
    }
    const std::string base = environment_.baseURL().toStdString();
    const std::string pathText = path.toStdString();
    const std::string absolute = base + pathText;
    const auto baseURL = Platform::net::Url::parse(base);
    const auto url = Platform::net::Url::parse(absolute);
    // The joined URL is parsed again so that any path that would change the scheme, host or port
    // once appended to the base is refused.
    if (!baseURL || !url || url->host() != baseURL->host() || url->port() != baseURL->port()
        || url->scheme() != baseURL->scheme()) {
        fail(BackendClientError::Kind::invalidInput);
    }
    if (body && body->size() > maximumRequestBodyBytes) {
        fail(BackendClientError::Kind::invalidInput);
    }

    HttpRequest exchange;
    exchange.url = absolute;
    exchange.timeoutInterval = requestTimeoutSeconds;
    // A body makes the request a JSON POST; without one it is a GET. The Origin header is always
    // the base URL.
    exchange.method = body ? "POST" : "GET";
    exchange.headers.add("Origin", base);
    if (body) {
        exchange.body = std::move(*body);
        exchange.headers.add("Content-Type", "application/json");
    }
    if (credential) {
        exchange.headers.add("Authorization", "Bearer " + credential->token.toStdString());
    }
    if (key) {
        exchange.headers.add("Idempotency-Key", key->toStdString());
    }

    HttpResponse response;
    try {
        response = co_await exchangeOffThread(executor_, transport_, std::move(exchange), cancellation);
    } catch (const Platform::CancellationError&) {
        throw Platform::CancellationError();
    } catch (const BackendClientError&) {
        throw;
    } catch (...) {
        if (cancellation.isCancelled()) {
            throw Platform::CancellationError();
        }
        // `network` carries no detail; the log keeps what went wrong.
        qCWarning(backendLog).noquote() << "Backend request failed:"
                                        << QString::fromStdString(Platform::describeCurrentException());
        fail(BackendClientError::Kind::network);
    }

    // The token is checked again after the await, so an answer that arrives after cancellation is
    // not used.
    cancellation.throwIfCancelled();
    // Paths under syncPathPrefix may return up to maximumSyncAnswerBytes; all others are capped at
    // maximumAnswerBytes.
    const std::size_t limit = pathText.starts_with(syncPathPrefix) ? maximumSyncAnswerBytes : maximumAnswerBytes;
    if (response.body.size() > limit || response.url != absolute) {
        fail(BackendClientError::Kind::invalidResponse);
    }
    // The cleanup finishes before the HTTP error is thrown, so the caller sees the 401 only after
    // the credential has been removed.
    if (credential && response.statusCode == 401) {
        co_await cleanUpRejectedCredential(*credential, response.body);
    }
    if (!response.isSuccess()) {
        throw httpError(response);
    }
    co_return response;
}

QCoro::Task<> BackendClient::cleanUpRejectedCredential(BackendCredential presented, std::string body)
{
    // errorBodyCode gives none for a malformed body, and none compares unequal to
    // "ACCOUNT_CLOSED", so only the removal below runs.
    if (errorBodyCode(body) == "ACCOUNT_CLOSED") {
        const auto stored = co_await credentials_->load();
        BackendAccount* const account = closedAccounts_;
        const bool staging = environment_.kind() == BackendEnvironment::Kind::staging;
        // The closed account is cleared only when every condition holds: the store still holds the
        // presented credential, an account object is set, the environment is not local, and the
        // account's staging flag matches the environment.
        if (stored == presented && account && !environment_.isLocal() && account->isStaging() == staging) {
            co_await account->clearClosedAccount(presented.userID, staging);
        }
    }
    // Removes nothing when a newer sign-in replaced the presented credential.
    co_await credentials_->remove(presented);
}

QCoro::Task<BackendCredential> BackendClient::sessionCredential(std::optional<QString> expectedUserID)
{
    const auto stored = co_await credentials_->load();
    // With no stored credential the request never starts and fails with signInRequired.
    if (!stored) {
        fail(BackendClientError::Kind::signInRequired);
    }
    // A stored credential for a user other than the expected one ends the work as a cancellation,
    // not as an error.
    if (expectedUserID && *expectedUserID != stored->userID) {
        throw Platform::CancellationError();
    }
    co_return *stored;
}

QCoro::Task<> BackendClient::confirmSessionCredential(BackendCredential used)
{
    const auto stored = co_await credentials_->load();
    // If a sign-out or a new sign-in replaced the credential during the request, the response is
    // discarded as a cancellation.
    if (stored != used) {
        throw Platform::CancellationError();
    }
}

QCoro::Task<HttpResponse> BackendClient::authorizedRequest(QString path, std::optional<std::string> body,
    std::optional<QString> key, std::optional<QString> expectedUserID, Platform::CancellationToken cancellation)
{
    // The order is load, send, confirm. A response is returned only if the same credential was
    // stored both before and after the exchange.
    const BackendCredential credential = co_await sessionCredential(std::move(expectedUserID));
    HttpResponse response
        = co_await request(std::move(path), std::move(body), credential, std::move(key), std::move(cancellation));
    co_await confirmSessionCredential(credential);
    co_return response;
}

} // namespace Corvale
