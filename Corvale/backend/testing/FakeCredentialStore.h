#pragma once

#include "Corvale/backend/BackendClientError.h"
#include "Corvale/backend/BackendCredentialStore.h"
#include "Corvale/testing/TaskGate.h"

#include <functional>
#include <optional>

namespace Corvale::testing {

// A credential store in memory that the test can read and change between
// the calls an operation makes, make fail, or hold: with a gate set, every
// load waits for it, as a slow keychain would.
class FakeCredentialStore final : public BackendCredentialStore {
public:
    std::optional<BackendCredential> stored;
    int loads = 0;
    // Runs after every load, with the number of loads so far.
    std::function<void(int)> afterLoad;
    TaskGate* loadGate = nullptr;
    bool failLoads = false;
    bool failSaves = false;
    bool failRemovals = false;

    QCoro::Task<std::optional<BackendCredential>> load() override
    {
        if (loadGate != nullptr) {
            co_await loadGate->wait();
        }
        failIf(failLoads);
        const auto current = stored;
        ++loads;
        if (afterLoad) {
            afterLoad(loads);
        }
        co_return current;
    }
    QCoro::Task<> save(BackendCredential credential) override
    {
        failIf(failSaves);
        stored = std::move(credential);
        co_return;
    }
    QCoro::Task<> remove(BackendCredential matching) override
    {
        failIf(failRemovals);
        if (stored == matching) {
            stored.reset();
        }
        co_return;
    }

private:
    static void failIf(bool failing)
    {
        if (failing) {
            throw BackendClientError(BackendClientError::Kind::credentialStorage);
        }
    }
};

} // namespace Corvale::testing
