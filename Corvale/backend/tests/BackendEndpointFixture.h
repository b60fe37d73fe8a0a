#pragma once

#include "Corvale/backend/BackendClient.h"
#include "Corvale/testing/CoroutineHarness.h"
#include "Corvale/backend/testing/FakeCredentialStore.h"
#include "Corvale/backend/testing/LoopbackBackend.h"
#include "Corvale/testing/TestExecutors.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Corvale {

using testing::FakeCredentialStore;

// The endpoints over the real HTTP transport against the loopback backend.
class BackendEndpointTest : public ::testing::Test {
protected:
    using Answer = testing::LoopbackBackend::Answer;
    using Kind = BackendClientError::Kind;

    const BackendCredential session { QStringLiteral("user_1"), QStringLiteral("session-token") };

    testing::LoopbackBackend backend;
    std::shared_ptr<FakeCredentialStore> store = std::make_shared<FakeCredentialStore>();
    BackendClient client { testing::executors().io, testing::LoopbackBackend::environment(), store,
        backend.transport() };

    void signInLocally() { store->stored = session; }

    // The session disappears after the operation's first load, as if the
    // user signed out while the request was in flight.
    void signOutAfterFirstLoad()
    {
        store->loads = 0;
        store->afterLoad = [this](int loads) {
            if (loads == 1) {
                store->stored.reset();
            }
        };
    }

    template <typename T> std::optional<Kind> errorOf(QCoro::Task<T> task)
    {
        try {
            runTask(std::move(task));
        } catch (const BackendClientError& error) {
            return error.kind();
        } catch (const Platform::CancellationError&) {
            ADD_FAILURE() << "cancelled instead of a client error";
        }
        return std::nullopt;
    }

    template <typename T> bool cancels(QCoro::Task<T> task)
    {
        try {
            runTask(std::move(task));
        } catch (const Platform::CancellationError&) {
            return true;
        }
        return false;
    }

    std::vector<testing::LoopbackBackend::Request> sent() const { return backend.requests(); }
};

} // namespace Corvale
