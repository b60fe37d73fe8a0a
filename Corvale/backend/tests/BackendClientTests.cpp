/*
 * Tests BackendClient's request layer against a scripted in-process transport that records each
 * HttpRequest and returns a canned HttpResponse, with an in-memory keychain behind the session
 * store. The fixture wires one client and one BackendKeychainStore to the same keychain and the io
 * test executor, and SetUp registers a fake account model that receives closed-account reports.
 * Each test replaces transport->respond before calling, then runs the task through clientError or
 * endsCancelled to see how it ended. Afterwards it inspects transport->sent, the stored credential
 * and the cleanups recorded by the account model.
 */
#include "Corvale/backend/BackendClient.h"
#include "Corvale/backend/BackendKeychainStore.h"
#include "Corvale/backend/tests/BackendClientTestAccess.h"
#include "Corvale/testing/CoroutineHarness.h"
#include "Corvale/testing/FakeAccountModel.h"
#include "Corvale/testing/TestExecutors.h"
#include "Platform/keychain/InMemorySecretStore.h"
#include "Platform/net/NetworkError.h"

#include <gtest/gtest.h>

#include <mutex>

namespace Corvale {
namespace {

using Platform::CancellationError;
using Platform::net::HttpRequest;
using Platform::net::HttpResponse;
using Kind = BackendClientError::Kind;

// The configured backend origin. The tests expect it as the Origin header of every request and as
// the prefix of every request URL.
const std::string origin = "https://api.corvale.com";

// Builds the environment from app-info JSON. The client, the fixture store and the second store in
// storeFromElsewhere each call it, so all of them see the same backend settings.
BackendEnvironment productionEnvironment()
{
    return BackendEnvironment::configured(Platform::AppInfo(Platform::AppInfo::Json {
        { BackendEnvironment::backendURLKey, origin },
        { BackendEnvironment::backendEnvironmentKey, "production" },
    }));
}

// Answers every request through `respond` (on the worker thread) and keeps
// what was sent. By default: 200 "{}" from the requested URL.
struct ScriptedTransport {
    // Guards sent, because the transport lambda appends from the worker thread while the test
    // thread calls count.
    std::mutex mutex;
    std::vector<HttpRequest> sent;
    // Each test may replace this. It runs outside the lock, so it may throw, block, cancel a token
    // or write the keychain.
    std::function<HttpResponse(const HttpRequest&)> respond
        = [](const HttpRequest& request) { return answer(request, 200, "{}"); };

    // Echoes request.url into the answer, which the client requires. Any extra headers are added
    // in the order given.
    static HttpResponse answer(const HttpRequest& request, long status, std::string body,
        std::vector<std::pair<std::string, std::string>> headers = {})
    {
        HttpResponse response;
        response.statusCode = status;
        response.body = std::move(body);
        response.url = request.url;
        for (auto& [name, value] : headers) {
            response.headers.add(name, value);
        }
        return response;
    }

    // Captures the shared pointer rather than this, so the recorder lives as long as the client's
    // copy of the callable. The request is recorded before respond runs, so a request whose answer
    // throws still counts as sent.
    BackendClient::Transport function(const std::shared_ptr<ScriptedTransport>& self)
    {
        return [self](const HttpRequest& request, const Platform::CancellationToken&) {
            {
                std::lock_guard lock(self->mutex);
                self->sent.push_back(request);
            }
            return self->respond(request);
        };
    }

    std::size_t count()
    {
        std::lock_guard lock(mutex);
        return sent.size();
    }
};

// Members are initialised in declaration order: keychain before credentials, and credentials and
// transport before client, which takes both.
class BackendClientTest : public ::testing::Test {
protected:
    std::shared_ptr<Platform::keychain::InMemorySecretStore> keychain
        = std::make_shared<Platform::keychain::InMemorySecretStore>();
    std::shared_ptr<BackendKeychainStore> credentials = std::make_shared<BackendKeychainStore>(
        testing::executors().io, productionEnvironment(), BackendKeychainStore::sessionPurpose, keychain);
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
    // The client shares the fixture's credential store, so sessions saved through store() are the
    // ones the client checks and removes.
    BackendClient client { testing::executors().io, productionEnvironment(), credentials,
        transport->function(transport) };
    FakeAccountModel account = FakeAccountModel::signedInAs(QStringLiteral("alice"));

    // Closed-account reports from the client go to this fake, which records each cleanup in
    // closedAccountClears.
    void SetUp() override { client.reportClosedAccountsTo(&account); }

    const BackendCredential alice { QStringLiteral("alice"), QStringLiteral("token-a") };
    const BackendCredential aliceRenewed { QStringLiteral("alice"), QStringLiteral("token-b") };

    // Both helpers block on the store's coroutine through runTask.
    void store(const BackendCredential& credential) { runTask(credentials->save(credential)); }
    std::optional<BackendCredential> stored() { return runTask(credentials->load()); }

    // Writes the stored session from the transport's thread, as another
    // client would while this request is in flight.
    void storeFromElsewhere(const std::optional<BackendCredential>& credential)
    {
        // Builds a second store on the same keychain only to learn its service name. It then
        // writes the credential's JSON under "session-v1", or removes that entry for nullopt,
        // without going through the fixture's store.
        BackendKeychainStore other(
            testing::executors().io, productionEnvironment(), BackendKeychainStore::sessionPurpose, keychain);
        const std::string service = other.service();
        if (credential) {
            const auto data = Platform::bytesFromString(credential->toJson().dump());
            keychain->update(service, "session-v1", data);
        } else {
            keychain->remove(service, "session-v1");
        }
    }

    QCoro::Task<HttpResponse> request(QString path, std::optional<std::string> body = std::nullopt,
        std::optional<BackendCredential> credential = std::nullopt, std::optional<QString> key = std::nullopt,
        Platform::CancellationToken cancellation = {})
    {
        return BackendClientTestAccess::request(
            client, std::move(path), std::move(body), std::move(credential), std::move(key), std::move(cancellation));
    }

    // Returns the BackendClientError the task threw. Any other exception escapes and fails the
    // test. A task that completes records a failure and returns an unavailable error.
    template <typename T> BackendClientError clientError(QCoro::Task<T> task)
    {
        try {
            runTask(std::move(task));
        } catch (const BackendClientError& error) {
            return error;
        }
        ADD_FAILURE() << "no BackendClientError";
        return BackendClientError(Kind::unavailable);
    }

    // True only for CancellationError. Any other std::exception is reported as a failure and gives
    // false, and normal completion also gives false.
    template <typename T> bool endsCancelled(QCoro::Task<T> task)
    {
        try {
            runTask(std::move(task));
        } catch (const CancellationError&) {
            return true;
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
        return false;
    }
};

TEST_F(BackendClientTest, SendsOnlyItsOwnHeadersInOrder)
{
    // With a body, a credential and a key, the request is a POST whose four headers come in this
    // fixed order.
    runTask(request(QStringLiteral("/v1/reviews"), std::string(R"({"a":1})"), alice, QStringLiteral("key-1")));
    // Without a body the request is a GET that carries only Origin.
    runTask(request(QStringLiteral("/v1/me")));
    runTask(request(QStringLiteral("/api/auth/sign-out"), std::string()));

    ASSERT_EQ(transport->count(), 3u);
    const HttpRequest& post = transport->sent[0];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.url, origin + "/v1/reviews");
    EXPECT_EQ(post.body, R"({"a":1})");
    // A 20-second timeout. Redirects are not followed, so a 302 reaches the client and maps to
    // http(302) below.
    EXPECT_EQ(post.timeoutInterval, 20.0);
    EXPECT_FALSE(post.followRedirects);
    const std::vector<std::pair<std::string, std::string>> expected {
        { "Origin", origin },
        { "Content-Type", "application/json" },
        { "Authorization", "Bearer token-a" },
        { "Idempotency-Key", "key-1" },
    };
    EXPECT_EQ(post.headers.fields(), expected);

    const HttpRequest& get = transport->sent[1];
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(get.headers.fields(), (std::vector<std::pair<std::string, std::string>> { { "Origin", origin } }));

    EXPECT_EQ(transport->sent[2].method, "POST"); // an empty body is still a body
    EXPECT_TRUE(transport->sent[2].headers.contains("Content-Type"));
}

TEST_F(BackendClientTest, RefusesPathsAndBodiesOutsideTheLimitsWithoutSending)
{
    // Refused paths: no leading slash, protocol-relative, empty, an unescaped space and a
    // malformed percent escape.
    for (const char* path : { "v1/me", "//evil.example/v1/me", "", "/v1/me with space", "/v1/%zz" }) {
        SCOPED_TRACE(path);
        EXPECT_EQ(clientError(request(QString::fromUtf8(path))), BackendClientError(Kind::invalidInput));
    }
    // The body limit is 2,000,000 bytes inclusive: one byte more is refused before sending, and
    // exactly 2,000,000 goes out whole.
    EXPECT_EQ(clientError(request(QStringLiteral("/v1/reviews"), std::string(2'000'001, 'x'))),
        BackendClientError(Kind::invalidInput));
    EXPECT_EQ(transport->count(), 0u);

    runTask(request(QStringLiteral("/v1/reviews"), std::string(2'000'000, 'x')));
    ASSERT_EQ(transport->count(), 1u);
    EXPECT_EQ(transport->sent[0].body.size(), 2'000'000u);
}

// One answer to script. retryAfter is sent as a lower-case "retry-after" header, while the
// closed-account test uses "Retry-After", so the client must find the header by name in either
// case.
struct AnswerCase {
    const char* name;
    long status;
    std::string body;
    std::optional<std::string> retryAfter;
    BackendClientError expected;
};

TEST_F(BackendClientTest, MapsEveryUnsuccessfulAnswerToHttp)
{
    const std::string notFound = R"({"error":{"code":"NOT_FOUND","message":"gone"}})";
    // An error code is kept only in the upper-case form seen here, up to 64 characters; lower
    // case, digits, 65 characters or a non-string drop it. Retry-After must be a whole decimal
    // number with an optional sign and is clamped to 1..86400: "0" and "-5" give 1, while "86401"
    // and the int64 maximum give 86400. Values beyond 64 bits, a leading space, a date or a
    // fraction drop it.
    const std::vector<AnswerCase> cases {
        { "code kept", 404, notFound, std::nullopt, BackendClientError::http(404, QStringLiteral("NOT_FOUND")) },
        { "lower-case code", 404, R"({"error":{"code":"not_found"}})", std::nullopt, BackendClientError::http(404) },
        { "code with digits", 400, R"({"error":{"code":"E_1"}})", std::nullopt, BackendClientError::http(400) },
        { "code of 65 letters", 400, R"({"error":{"code":")" + std::string(65, 'A') + R"("}})", std::nullopt,
            BackendClientError::http(400) },
        { "code of 64 letters", 400, R"({"error":{"code":")" + std::string(64, 'A') + R"("}})", std::nullopt,
            BackendClientError::http(400, QString(64, u'A')) },
        { "code not a string", 400, R"({"error":{"code":7}})", std::nullopt, BackendClientError::http(400) },
        { "body not JSON", 503, "<html>busy</html>", std::nullopt, BackendClientError::http(503) },
        { "empty body", 500, "", std::nullopt, BackendClientError::http(500) },
        { "refused redirect", 302, "", std::nullopt, BackendClientError::http(302) },
        { "retry zero", 429, notFound, "0", BackendClientError::http(429, QStringLiteral("NOT_FOUND"), 1) },
        { "retry negative", 429, "", "-5", BackendClientError::http(429, std::nullopt, 1) },
        { "retry over a day", 429, "", "86401", BackendClientError::http(429, std::nullopt, 86400) },
        { "retry plain", 429, "", "120", BackendClientError::http(429, std::nullopt, 120) },
        { "retry with plus", 503, "", "+7", BackendClientError::http(503, std::nullopt, 7) },
        { "retry leading space", 429, "", " 120", BackendClientError::http(429) },
        { "retry date", 429, "", "Wed, 21 Oct 2026 07:28:00 GMT", BackendClientError::http(429) },
        { "retry fraction", 429, "", "1.5", BackendClientError::http(429) },
        { "retry beyond 64 bits", 429, "", "99999999999999999999", BackendClientError::http(429) },
        { "retry huge but whole", 429, "", "9223372036854775807", BackendClientError::http(429, std::nullopt, 86400) },
        { "401 without credential", 401, R"({"error":{"code":"UNAUTHORIZED"}})", std::nullopt,
            BackendClientError::http(401, QStringLiteral("UNAUTHORIZED")) },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Captures testCase by reference and is reassigned on each pass, so each request sees the
        // current case.
        transport->respond = [&](const HttpRequest& request) {
            std::vector<std::pair<std::string, std::string>> headers;
            if (testCase.retryAfter) {
                headers.emplace_back("retry-after", *testCase.retryAfter);
            }
            return ScriptedTransport::answer(request, testCase.status, testCase.body, headers);
        };
        EXPECT_EQ(clientError(request(QStringLiteral("/v1/me"))), testCase.expected);
    }
}

TEST_F(BackendClientTest, MapsTransportFailures)
{
    // A NetworkError and any other std::exception both become Kind::network. A BackendClientError
    // thrown by the transport passes through unchanged, and CancellationError stays a
    // cancellation.
    transport->respond = [](const HttpRequest& request) -> HttpResponse {
        throw Platform::net::NetworkError(Platform::net::NetworkError::Kind::timedOut, request.url, "timed out");
    };
    EXPECT_EQ(clientError(request(QStringLiteral("/v1/me"))), BackendClientError(Kind::network));

    transport->respond = [](const HttpRequest&) -> HttpResponse { throw std::runtime_error("broken"); };
    EXPECT_EQ(clientError(request(QStringLiteral("/v1/me"))), BackendClientError(Kind::network));

    transport->respond = [](const HttpRequest&) -> HttpResponse { throw BackendClientError(Kind::invalidResponse); };
    EXPECT_EQ(clientError(request(QStringLiteral("/v1/me"))), BackendClientError(Kind::invalidResponse));

    transport->respond = [](const HttpRequest&) -> HttpResponse { throw CancellationError(); };
    EXPECT_TRUE(endsCancelled(request(QStringLiteral("/v1/me"))));
}

TEST_F(BackendClientTest, CancellationEndsTheCallBeforeAndAfterTheExchange)
{
    // An already-cancelled token ends the call before the transport is reached, so nothing is
    // recorded.
    Platform::CancellationSource before;
    before.cancel();
    EXPECT_TRUE(
        endsCancelled(request(QStringLiteral("/v1/me"), std::nullopt, std::nullopt, std::nullopt, before.token())));
    EXPECT_EQ(transport->count(), 0u);

    // The answer arrives, but the caller gave up meanwhile: it is dropped.
    Platform::CancellationSource during;
    transport->respond = [&](const HttpRequest& request) {
        during.cancel();
        return ScriptedTransport::answer(request, 200, "{}");
    };
    EXPECT_TRUE(
        endsCancelled(request(QStringLiteral("/v1/me"), std::nullopt, std::nullopt, std::nullopt, during.token())));

    // A failure the cancellation caused is not a network error.
    Platform::CancellationSource failing;
    // Because the token is cancelled by the time the failure arrives, the call ends as a
    // cancellation instead of Kind::network.
    transport->respond = [&](const HttpRequest&) -> HttpResponse {
        failing.cancel();
        throw std::runtime_error("aborted");
    };
    EXPECT_TRUE(
        endsCancelled(request(QStringLiteral("/v1/me"), std::nullopt, std::nullopt, std::nullopt, failing.token())));
}

TEST_F(BackendClientTest, LimitsAnswerSizesByPath)
{
    std::size_t size = 0;
    transport->respond
        = [&](const HttpRequest& request) { return ScriptedTransport::answer(request, 200, std::string(size, ' ')); };

    // The answer limit for /v1/me is 128,000 bytes inclusive. The sync path allows 1,000,000, and
    // its query string does not stop it from matching.
    size = 128'000;
    EXPECT_EQ(runTask(request(QStringLiteral("/v1/me"))).body.size(), size);
    size = 128'001;
    EXPECT_EQ(clientError(request(QStringLiteral("/v1/me"))), BackendClientError(Kind::invalidResponse));
    size = 1'000'000;
    EXPECT_EQ(runTask(request(QStringLiteral("/v1/sync/reviews?after=12"))).body.size(), size);
    size = 1'000'001;
    EXPECT_EQ(
        clientError(request(QStringLiteral("/v1/sync/reviews?after=12"))), BackendClientError(Kind::invalidResponse));
    // The size check comes before the status.
    transport->respond
        = [](const HttpRequest& request) { return ScriptedTransport::answer(request, 500, std::string(128'001, ' ')); };
    // An oversized 500 answer gives invalidResponse, not http(500), because size is checked before
    // status.
    EXPECT_EQ(clientError(request(QStringLiteral("/v1/me"))), BackendClientError(Kind::invalidResponse));
}

TEST_F(BackendClientTest, RefusesAnAnswerFromAnotherURL)
{
    // The answer URL must equal the requested URL exactly. An empty URL, another path on the same
    // origin and another host are all refused.
    for (const std::string& url : { std::string(), origin + "/v1/other", std::string("https://evil.example/v1/me") }) {
        SCOPED_TRACE(url);
        transport->respond = [&](const HttpRequest& request) {
            auto response = ScriptedTransport::answer(request, 200, "{}");
            response.url = url;
            return response;
        };
        EXPECT_EQ(clientError(request(QStringLiteral("/v1/me"))), BackendClientError(Kind::invalidResponse));
    }
}

TEST_F(BackendClientTest, AClosedAccountForTheStoredSessionRunsTheCleanupOnceAndRemovesIt)
{
    store(alice);
    transport->respond = [](const HttpRequest& request) {
        return ScriptedTransport::answer(
            request, 401, R"({"error":{"code":"ACCOUNT_CLOSED"}})", { { "Retry-After", "5" } });
    };
    // The stored session equals the request's credential, so the cleanup runs once for ("alice",
    // false) and the session is removed. The HTTP error is still thrown, with its code and a retry
    // of 5.
    EXPECT_EQ(clientError(request(QStringLiteral("/v1/me"), std::nullopt, alice)),
        BackendClientError::http(401, QStringLiteral("ACCOUNT_CLOSED"), 5));
    ASSERT_EQ(account.closedAccountClears.size(), 1u);
    EXPECT_EQ(account.closedAccountClears[0].first, QStringLiteral("alice"));
    EXPECT_EQ(account.closedAccountClears[0].second, false);
    EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(BackendClientTest, AClosedAccountAnswerForAReplacedSessionTouchesNothing)
{
    store(alice);
    transport->respond = [this](const HttpRequest& request) {
        // Replaces the stored token while the request is in flight. The 401 then no longer matches
        // the stored session, so nothing is cleaned and the renewed session stays.
        storeFromElsewhere(aliceRenewed);
        return ScriptedTransport::answer(request, 401, R"({"error":{"code":"ACCOUNT_CLOSED"}})");
    };
    EXPECT_EQ(clientError(request(QStringLiteral("/v1/me"), std::nullopt, alice)),
        BackendClientError::http(401, QStringLiteral("ACCOUNT_CLOSED")));
    EXPECT_TRUE(account.closedAccountClears.empty());
    EXPECT_EQ(stored(), aliceRenewed);
}

TEST_F(BackendClientTest, AnyRejectedCredentialIsRemovedWithoutTheClosedAccountCleanup)
{
    store(alice);
    transport->respond = [](const HttpRequest& request) {
        return ScriptedTransport::answer(request, 401, R"({"error":{"code":"SESSION_EXPIRED"}})");
    };
    // Any 401 for the stored credential removes the session, but only ACCOUNT_CLOSED reports to
    // the account model.
    EXPECT_EQ(clientError(request(QStringLiteral("/v1/me"), std::nullopt, alice)),
        BackendClientError::http(401, QStringLiteral("SESSION_EXPIRED")));
    EXPECT_TRUE(account.closedAccountClears.empty());
    EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(BackendClientTest, AStagingAccountModelIsNotCleanedForThisBackend)
{
    store(alice);
    // With staging set, the session is still removed but the account model records no cleanup.
    account.staging = true;
    transport->respond = [](const HttpRequest& request) {
        return ScriptedTransport::answer(request, 401, R"({"error":{"code":"ACCOUNT_CLOSED"}})");
    };
    (void)clientError(request(QStringLiteral("/v1/me"), std::nullopt, alice));
    EXPECT_TRUE(account.closedAccountClears.empty());
    EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(BackendClientTest, ARequestWithoutCredentialLeavesTheStoreAlone)
{
    store(alice);
    transport->respond = [](const HttpRequest& request) {
        return ScriptedTransport::answer(request, 401, R"({"error":{"code":"ACCOUNT_CLOSED"}})");
    };
    // The request carries no credential, so even ACCOUNT_CLOSED leaves the stored session and the
    // model untouched.
    EXPECT_EQ(clientError(request(QStringLiteral("/api/auth/sign-in/email-otp"), std::string("{}"))),
        BackendClientError::http(401, QStringLiteral("ACCOUNT_CLOSED")));
    EXPECT_TRUE(account.closedAccountClears.empty());
    EXPECT_EQ(stored(), alice);
}

TEST_F(BackendClientTest, AKeychainFailureOfTheCleanupReplacesTheHttpError)
{
    store(alice);
    transport->respond = [this](const HttpRequest& request) {
        // The failure is set while the request is in flight, so the store write that follows the
        // 401 fails. That failure replaces http(401) with credentialStorage.
        keychain->setFailure(Platform::keychain::KeychainError::Kind::interactionNotAllowed);
        return ScriptedTransport::answer(request, 401, "{}");
    };
    EXPECT_EQ(clientError(request(QStringLiteral("/v1/me"), std::nullopt, alice)),
        BackendClientError(Kind::credentialStorage));
}

TEST_F(BackendClientTest, AuthorizedNeedsAStoredSessionForTheExpectedUser)
{
    // With no stored session the call fails as signInRequired. With a session for a user other
    // than the expected one it ends cancelled, and in both cases nothing is sent.
    EXPECT_EQ(clientError(BackendClientTestAccess::authorized(client, QStringLiteral("/v1/me"))),
        BackendClientError(Kind::signInRequired));
    store(alice);
    EXPECT_TRUE(endsCancelled(
        BackendClientTestAccess::authorized(client, QStringLiteral("/v1/me"), std::nullopt, QStringLiteral("bob"))));
    EXPECT_EQ(transport->count(), 0u);

    runTask(
        BackendClientTestAccess::authorized(client, QStringLiteral("/v1/me"), std::nullopt, QStringLiteral("alice")));
    ASSERT_EQ(transport->count(), 1u);
    // The bearer token comes from the stored session, not from any caller argument.
    EXPECT_EQ(transport->sent[0].headers.value("Authorization"), "Bearer token-a");
}

TEST_F(BackendClientTest, AuthorizedDropsTheAnswerWhenTheSessionChangedMeanwhile)
{
    // Both removing the session and renewing it during the exchange make authorized drop even a
    // 200 answer as a cancellation.
    for (const auto& replacement :
        { std::optional<BackendCredential>(), std::optional<BackendCredential>(aliceRenewed) }) {
        store(alice);
        transport->respond = [&](const HttpRequest& request) {
            storeFromElsewhere(replacement);
            return ScriptedTransport::answer(request, 200, "{}");
        };
        EXPECT_TRUE(endsCancelled(BackendClientTestAccess::authorized(client, QStringLiteral("/v1/me"))));
    }
}

TEST_F(BackendClientTest, AuthorizedRefusesAnAnswerThatIsNotJSON)
{
    store(alice);
    // The answer must parse as JSON: an empty body and "not json" give invalidResponse, while an
    // array such as "[1]" is accepted into EmptyResponse.
    for (const std::string& body : { std::string(), std::string("not json") }) {
        transport->respond = [&](const HttpRequest& request) { return ScriptedTransport::answer(request, 200, body); };
        EXPECT_EQ(clientError(BackendClientTestAccess::authorized(client, QStringLiteral("/v1/me"))),
            BackendClientError(Kind::invalidResponse));
    }
    transport->respond = [](const HttpRequest& request) { return ScriptedTransport::answer(request, 200, "[1]"); };
    runTask(BackendClientTestAccess::authorized(client, QStringLiteral("/v1/me")));
}

// The blocking work runs on the executors the client and its store are
// given: once that executor has shut down, nothing is sent or looked up.
TEST_F(BackendClientTest, BlockingWorkRunsOnTheGivenExecutor)
{
    // Shut down with no wait and queued work dropped. The client still uses the fixture's working
    // credential store, so only its own executor stops the request.
    Platform::qt::Executor closed(QStringLiteral("closed"), 1);
    closed.shutdown(std::chrono::milliseconds(0), Platform::qt::Executor::QueuedWork::drop);
    BackendKeychainStore closedStore(closed, productionEnvironment(), BackendKeychainStore::sessionPurpose, keychain);
    BackendClient closedClient(closed, productionEnvironment(), credentials, transport->function(transport));

    EXPECT_TRUE(endsCancelled(closedStore.load()));
    EXPECT_TRUE(endsCancelled(BackendClientTestAccess::request(closedClient, QStringLiteral("/v1/me"))));
    EXPECT_EQ(transport->count(), 0u);
}

TEST(BackendClientErrorTest, EqualityIsMemberWise)
{
    // Equality includes the retry seconds, so otherwise equal errors with and without a retry
    // differ.
    EXPECT_NE(BackendClientError::http(429, QStringLiteral("RATE_LIMITED"), 30),
        BackendClientError::http(429, QStringLiteral("RATE_LIMITED")));
    EXPECT_EQ(BackendClientError::http(503), BackendClientError::http(503));
    EXPECT_EQ(BackendClientError(Kind::invalidInput), BackendClientError(Kind::invalidInput));
    EXPECT_NE(BackendClientError(Kind::invalidInput), BackendClientError(Kind::invalidResponse));
}

} // namespace
} // namespace Corvale
