#include "Corvale/base/BackendAccountModel.h"
#include "Corvale/storage/FileError.h"
#include "Corvale/storage/ReviewSyncLocalState.h"
#include "Corvale/storage/SecureSessionStore.h"

namespace Corvale {

namespace {

bool ownerMatches(const QString& requestedAccountID, const SecureSessionStore::SignedInAccount& account)
{
    return SecureSessionStore::syncOwnerMatches(SecureSessionStore::localOwnerAccountID(),
        account.localOwnerIdentity, account.accountID, requestedAccountID);
}

std::filesystem::path syncFilePath()
{
    return SecureSessionStore::directory() / SecureSessionStore::reviewSyncFileName;
}

} // namespace

bool SecureSessionStore::syncOwnerMatches(const std::optional<QString>& storedOwner,
    const std::optional<QString>& currentOwner, const std::optional<QString>& currentAccountID,
    const QString& requestedAccountID)
{
    return currentOwner && !requestedAccountID.isEmpty() && storedOwner && *storedOwner == *currentOwner
        && currentAccountID && *currentAccountID == requestedAccountID;
}

SecureSessionStore::SignedInAccount SecureSessionStore::SignedInAccount::current()
{
    const BackendAccountModel* account = BackendAccountModel::shared();
    if (account == nullptr) {
        return {};
    }
    return { account->localOwnerIdentity(), account->accountID() };
}

ReviewSyncLocalState SecureSessionStore::loadReviewSyncState(const QString& accountID)
{
    return loadReviewSyncState(accountID, SignedInAccount::current());
}

void SecureSessionStore::saveReviewSyncState(const ReviewSyncLocalState& state)
{
    saveReviewSyncState(state, SignedInAccount::current());
}

ReviewSyncLocalState SecureSessionStore::loadReviewSyncState(const QString& accountID, const SignedInAccount& account)
{
    const OperationScope operation;
    if (!ownerMatches(accountID, account)) {
        throw FileError(FileError::Kind::fileReadNoPermission, syncFilePath());
    }
    const auto record = readSealed(reviewSyncFileName);
    if (!record) {
        return ReviewSyncLocalState(accountID);
    }
    ReviewSyncLocalState state = ReviewSyncLocalState::fromJson(*record);
    // The file name does not carry the account, so a state left by another
    // account must not pass for this one's.
    if (state.accountID() != accountID) {
        throw FileError(FileError::Kind::fileReadNoPermission, syncFilePath());
    }
    return state;
}

void SecureSessionStore::saveReviewSyncState(const ReviewSyncLocalState& state, const SignedInAccount& account)
{
    const OperationScope operation;
    if (!ownerMatches(state.accountID(), account)) {
        throw FileError(FileError::Kind::fileWriteNoPermission, syncFilePath());
    }
    writeSealed(reviewSyncFileName, state.toJson());
}

} // namespace Corvale
