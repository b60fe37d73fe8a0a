/*
 * Answers the review sync's account questions from the application's account model and the local
 * data ownership model, asking them afresh at each call. It builds backend clients from the shared
 * keychain on the io executor. It holds the account, ownership model and executor by reference, so
 * each must outlive it.
 */
#include "Corvale/cloud-review/ReviewSyncAccountModel.h"

namespace Corvale {

ReviewSyncAccountModel::ReviewSyncAccountModel(account::BackendAccountModel& account,
    const LocalDataOwnershipModel& ownership, std::shared_ptr<Platform::keychain::SecretStore> keychain,
    Platform::qt::Executor& io)
    : account_(account)
    , ownership_(ownership)
    , keychain_(std::move(keychain))
    , io_(io)
{
}

std::optional<QString> ReviewSyncAccountModel::accountID() const
{
    return account_.accountID();
}

std::optional<QString> ReviewSyncAccountModel::localAccountID() const
{
    return account_.localAccountID();
}

bool ReviewSyncAccountModel::reviewSyncAvailable() const
{
    return account_.reviewSyncAvailable();
}

bool ReviewSyncAccountModel::ownsLocalData() const
{
    // Ownership is judged against the account as it stands at this call.
    return ownership_.canAccess(account_);
}

SecureSessionStore::SignedInAccount ReviewSyncAccountModel::storageAccount() const
{
    // The local owner identity together with the confirmed id, which is empty when no session is
    // confirmed.
    return { account_.localOwnerIdentity(), account_.accountID() };
}

std::unique_ptr<BackendClient> ReviewSyncAccountModel::makeClient() const
{
    std::unique_ptr<BackendClient> client = account::BackendAccountModel::defaultClient(io_, keychain_);
    // A null client is handed back unchanged, with nothing attached.
    if (client) {
        // The account model receives the client's closed-account reports.
        client->reportClosedAccountsTo(&account_);
    }
    return client;
}

} // namespace Corvale
