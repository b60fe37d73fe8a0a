#pragma once

#include "Corvale/backend/BackendClient.h"
#include "Corvale/storage/SecureSessionStore.h"

#include <QString>

#include <memory>
#include <optional>

namespace Corvale {

// What the review sync reads of the signed-in account and of the local data's
// ownership, and how it gets a backend client. The application's account
// model stands behind it (ReviewSyncAccountModel). GUI thread only; the
// answers are read afresh at every check, since the user may sign out or
// switch accounts while a run waits on the network.
class ReviewSyncAccount {
public:
    virtual ~ReviewSyncAccount();

    // The user id the backend confirmed for the current session.
    virtual std::optional<QString> accountID() const = 0;
    // The confirmed user id, else the remembered one of the last session:
    // the account the local data belongs to.
    virtual std::optional<QString> localAccountID() const = 0;
    // The server's flag, from the last identity answer, that review sync is
    // open for the account.
    virtual bool reviewSyncAvailable() const = 0;
    // Whether the signed-in account may use the local data right now.
    virtual bool ownsLocalData() const = 0;
    // The account as the local store's owner rule reads it, for storage work
    // done off the GUI thread.
    virtual SecureSessionStore::SignedInAccount storageAccount() const = 0;
    // A new client for the configured backend with the session credential,
    // or null when no backend is configured.
    virtual std::unique_ptr<BackendClient> makeClient() const = 0;

protected:
    ReviewSyncAccount() = default;
    ReviewSyncAccount(const ReviewSyncAccount&) = default;
    ReviewSyncAccount& operator=(const ReviewSyncAccount&) = default;
};

} // namespace Corvale
