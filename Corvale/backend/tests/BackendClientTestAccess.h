/*
 * Forwards test calls straight to BackendClient's request and authorized members, moving each
 * argument through unchanged, so tests can drive the request layer without a public endpoint.
 */
#pragma once

#include "Corvale/backend/BackendClient.h"

namespace Corvale {

// Reaches the client's private request layer from tests.
class BackendClientTestAccess {
public:
    // The defaults are no body, no credential, no idempotency key and an empty cancellation token;
    // the tests show this sends a GET with only the Origin header.
    static QCoro::Task<Platform::net::HttpResponse> request(BackendClient& client, QString path,
        std::optional<std::string> body = std::nullopt, std::optional<BackendCredential> credential = std::nullopt,
        std::optional<QString> key = std::nullopt, Platform::CancellationToken cancellation = {})
    {
        return client.request(
            std::move(path), std::move(body), std::move(credential), std::move(key), std::move(cancellation));
    }

    // The session-credential wrapper with an answer that may hold anything.
    static QCoro::Task<> authorized(BackendClient& client, QString path, std::optional<std::string> body = std::nullopt,
        std::optional<QString> expectedUserID = std::nullopt, Platform::CancellationToken cancellation = {})
    {
        // Decodes into EmptyResponse and leaves the third argument empty. The task is awaited, so
        // the wrapper's errors and cancellation reach the caller as thrown exceptions.
        co_await client.authorized<BackendClient::EmptyResponse>(
            std::move(path), std::move(body), std::nullopt, std::move(expectedUserID), std::move(cancellation));
    }
};

} // namespace Corvale
