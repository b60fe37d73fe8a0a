#pragma once

#include "Corvale/backend/BackendCredential.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace Corvale {

// The only way to reach a stored backend credential. Every failure is
// BackendClientError::credentialStorage. The tasks resume on the thread that
// awaits them, which needs a running event loop.
class BackendCredentialStore {
public:
    virtual ~BackendCredentialStore();

    // The stored credential, or nothing when none is stored.
    virtual QCoro::Task<std::optional<BackendCredential>> load() = 0;
    // Stores `credential`, replacing any stored one.
    virtual QCoro::Task<> save(BackendCredential credential) = 0;
    // Removes the stored credential only when it equals `credential` (user ID
    // and token), so a clean-up for an old request never removes a newer one.
    virtual QCoro::Task<> remove(BackendCredential matching) = 0;
};

} // namespace Corvale
