/*
 * Runs BackendClient's request layer over real HTTP against LoopbackBackend, reaching the
 * otherwise private request through BackendClientTestAccess. The fixture wires one client to the
 * loopback environment, a keychain-backed credential store and the backend's transport. Each test
 * scripts an answer, drives a request, then checks the recorded requests or the error thrown.
 * Together they cover redirects, delivery of a large body, per-path answer caps, stopping early on
 * oversized answers, cancellation of a stalled request, a zero time bound and an unreachable port.
 */
#include "Corvale/backend/BackendClient.h"
#include "Corvale/backend/BackendKeychainStore.h"
#include "Corvale/backend/tests/BackendClientTestAccess.h"
#include "Corvale/testing/CoroutineHarness.h"
#include "Corvale/backend/testing/LoopbackBackend.h"
#include "Corvale/testing/TestExecutors.h"
#include "Platform/keychain/InMemorySecretStore.h"
#include "Platform/net/NetworkError.h"

#include <gtest/gtest.h>

#include <thread>

namespace Corvale {
namespace {

using testing::LoopbackBackend;
using Kind = BackendClientError::Kind;

// The request layer over the real HTTP transport against the loopback backend.
class BackendClientLoopbackTest : public ::testing::Test {
protected:
    // Declared first, so it exists before its transport is handed to the client, and members are
    // destroyed in reverse, so it outlives the client.
    LoopbackBackend backend;
    std::shared_ptr<Platform::keychain::InMemorySecretStore> keychain
        = std::make_shared<Platform::keychain::InMemorySecretStore>();
    // Credentials are kept in an in-memory keychain, so no real keychain is touched.
    std::shared_ptr<BackendKeychainStore> credentials = std::make_shared<BackendKeychainStore>(
        testing::executors().io, LoopbackBackend::environment(), BackendKeychainStore::sessionPurpose, keychain);
    BackendClient client { testing::executors().io, LoopbackBackend::environment(), credentials, backend.transport() };

    // With a body the request is a POST, as DeliversTheRequestAsBuilt checks. The defaults give a
    // bodiless request without credential or cancellation.
    QCoro::Task<Platform::net::HttpResponse> request(QString path, std::optional<std::string> body = std::nullopt,
        std::optional<BackendCredential> credential = std::nullopt, Platform::CancellationToken cancellation = {})
    {
        return BackendClientTestAccess::request(
            client, std::move(path), std::move(body), std::move(credential), std::nullopt, std::move(cancellation));
    }

    // Returns the BackendClientError the task throws. If nothing is thrown, it records a failure
    // and returns an unavailable error.
    BackendClientError clientError(QCoro::Task<Platform::net::HttpResponse> task)
    {
        try {
            runTask(std::move(task));
        } catch (const BackendClientError& error) {
            return error;
        }
        ADD_FAILURE() << "no BackendClientError";
        return BackendClientError(Kind::unavailable);
    }
};

TEST_F(BackendClientLoopbackTest, ARedirectIsNotFollowed)
{
    // The client must report the 302 itself, and the backend must never see the redirect's target.
    backend.script("/v1/me", LoopbackBackend::Answer::json(302, "").withHeader("Location", "/v1/elsewhere"));
    EXPECT_EQ(clientError(request(QStringLiteral("/v1/me"))), BackendClientError::http(302));
    EXPECT_EQ(backend.requestCount("/v1/elsewhere"), 0u);
}

TEST_F(BackendClientLoopbackTest, DeliversTheRequestAsBuilt)
{
    // Two million bytes, the largest request body the review tests accept, and it must arrive
    // whole.
    const std::string body(2'000'000, 'x');
    backend.script("/v1/reviews", LoopbackBackend::Answer::json(201, "{}"));
    runTask(
        request(QStringLiteral("/v1/reviews"), body, BackendCredential { QStringLiteral("u1"), QStringLiteral("t1") }));
    const auto requests = backend.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/v1/reviews");
    EXPECT_EQ(requests[0].body.size(), body.size());
    EXPECT_EQ(requests[0].headers.value("Origin"), LoopbackBackend::origin);
    EXPECT_EQ(requests[0].headers.value("Authorization"), "Bearer t1");
    EXPECT_EQ(requests[0].headers.value("Content-Type"), "application/json");
    // The client sends no cookies, only the bearer token.
    EXPECT_FALSE(requests[0].headers.contains("Cookie"));
}

TEST_F(BackendClientLoopbackTest, CapsAnswerSizes)
{
    // Answers for one target are used in order. /v1/me is capped at 128,000 bytes and the sync
    // path at 1,000,000, so each pair is exactly at the cap and one byte over it.
    backend.script("/v1/me", LoopbackBackend::Answer::json(200, std::string(128'000, ' ')));
    backend.script("/v1/me", LoopbackBackend::Answer::json(200, std::string(128'001, ' ')));
    backend.script("/v1/sync/reviews?after=3", LoopbackBackend::Answer::json(200, std::string(1'000'000, ' ')));
    backend.script("/v1/sync/reviews?after=3", LoopbackBackend::Answer::json(200, std::string(1'000'001, ' ')));

    EXPECT_EQ(runTask(request(QStringLiteral("/v1/me"))).body.size(), 128'000u);
    EXPECT_EQ(clientError(request(QStringLiteral("/v1/me"))), BackendClientError(Kind::invalidResponse));
    EXPECT_EQ(runTask(request(QStringLiteral("/v1/sync/reviews?after=3"))).body.size(), 1'000'000u);
    EXPECT_EQ(
        clientError(request(QStringLiteral("/v1/sync/reviews?after=3"))), BackendClientError(Kind::invalidResponse));
}

// The transport stops reading at the first piece past the limit, whether
// the answer announced its length or not, so a hostile 50 MB answer never
// fills memory.
TEST_F(BackendClientLoopbackTest, TheDefaultTransportStopsReadingAnAnswerAsSoonAsItPassesAMillionBytes)
{
    // Each case must fail with invalidResponse wrapping a NetworkError of kind answerTooLarge. The
    // nested error's byte count must be past the limit by at most 64 KiB, which shows that reading
    // stopped early.
    const std::string path = "/v1/sync/reviews?after=3";
    const struct {
        const char* name;
        LoopbackBackend::Answer answer;
    } cases[] = {
        { "one byte over, with a length", LoopbackBackend::Answer::json(200, std::string(1'000'001, ' ')) },
        { "50 MB without a length", LoopbackBackend::Answer::streamed(200, 50'000'000) },
        { "50 MB error page", LoopbackBackend::Answer::streamed(500, 50'000'000) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.script(path, c.answer);
        try {
            runTask(request(QString::fromStdString(path)));
            ADD_FAILURE() << "accepted";
        } catch (const BackendClientError& error) {
            EXPECT_EQ(error, BackendClientError(Kind::invalidResponse));
            try {
                // If no NetworkError is nested, this does nothing and the next line records that
                // the answer was rejected only after it was read.
                std::rethrow_if_nested(error);
                ADD_FAILURE() << "refused after reading it all";
            } catch (const Platform::net::NetworkError& cause) {
                EXPECT_EQ(cause.kind(), Platform::net::NetworkError::Kind::answerTooLarge);
                EXPECT_GT(cause.bodyBytesReceived(), BackendClient::maximumTransportAnswerBytes);
                EXPECT_LE(cause.bodyBytesReceived(), BackendClient::maximumTransportAnswerBytes + 64 * 1024);
            }
        }
    }
}

TEST_F(BackendClientLoopbackTest, CancellingAStalledRequestEndsItAsCancelled)
{
    backend.script("/v1/me", LoopbackBackend::Answer::stalled());
    Platform::CancellationSource source;
    // This thread waits until the backend is holding the request, so the cancel arrives while the
    // request is in flight and not before it is sent.
    std::thread canceller([&] {
        backend.waitForStall();
        source.cancel();
    });
    try {
        runTask(request(QStringLiteral("/v1/me"), std::nullopt, std::nullopt, source.token()));
        ADD_FAILURE() << "answered";
    } catch (const Platform::CancellationError&) {
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
    }
    // The backend's destructor releases the stall, and joining here keeps the thread from
    // outliving its captured locals.
    canceller.join();
}

TEST_F(BackendClientLoopbackTest, AnExchangeOutlastingItsBoundTimesOut)
{
    backend.script("/v1/me", LoopbackBackend::Answer::stalled());
    Platform::net::HttpRequest exchange;
    exchange.url = backend.address() + "/v1/me";
    try {
        (void)BackendClient::send(exchange, {}, std::chrono::milliseconds(0));
        FAIL() << "answered";
    } catch (const Platform::net::NetworkError& error) {
        EXPECT_EQ(error.kind(), Platform::net::NetworkError::Kind::timedOut);
    }
}

TEST_F(BackendClientLoopbackTest, AnUnreachableBackendIsANetworkError)
{
    BackendClient unreachable(testing::executors().io, LoopbackBackend::environment(), credentials,
        [](const Platform::net::HttpRequest& request, const Platform::CancellationToken& cancellation) {
            // Sends each request to port 1 on loopback; the failed connection must come back as
            // Kind::network.
            Platform::net::HttpRequest closedPort = request;
            closedPort.url = "http://127.0.0.1:1/v1/me";
            return BackendClient::send(closedPort, cancellation);
        });
    EXPECT_EQ(clientError(BackendClientTestAccess::request(unreachable, QStringLiteral("/v1/me"))),
        BackendClientError(Kind::network));
}

} // namespace
} // namespace Corvale
