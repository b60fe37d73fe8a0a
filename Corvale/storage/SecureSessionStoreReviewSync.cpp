/*
 * Guards the sync state, which is kept sealed in one file in the store's directory, so that only
 * the signed-in account that owns the local data can read or write it. Load and save both open an
 * OperationScope. Each checks ownership through syncOwnerMatches before it touches the file, and
 * throws a FileError naming the sync file when the check fails. A load that finds no sealed record
 * yet starts an empty state for the requested account.
 */
#include "Corvale/storage/SecureSessionStore.h"

#include "Corvale/base/BackendAccount.h"
#include "Corvale/storage/FileError.h"
#include "Corvale/storage/ReviewSyncLocalState.h"

namespace Corvale {

namespace {

// Compares the store's recorded local owner with the identity and account in the caller's
// snapshot, not with any live account state.
bool ownerMatches(const SecureSessionStore& store, const QString& requestedAccountID,
    const SecureSessionStore::SignedInAccount& account)
{
    return SecureSessionStore::syncOwnerMatches(
        store.localOwnerAccountID(), account.localOwnerIdentity, account.accountID, requestedAccountID);
}

std::filesystem::path syncFilePath()
{
    return SecureSessionStore::directory() / SecureSessionStore::reviewSyncFileName;
}

} // namespace

// Every condition must hold: a current owner identity, a non-empty requested ID, a stored owner
// equal to the current one, and a current account ID equal to the requested one. Example: stored
// and current owner both "A", signed in as "user-2", asked for "user-1" gives false. With nobody
// signed in there is no account ID, which also gives false.
bool SecureSessionStore::syncOwnerMatches(const std::optional<QString>& storedOwner,
    const std::optional<QString>& currentOwner, const std::optional<QString>& currentAccountID,
    const QString& requestedAccountID)
{
    return currentOwner && !requestedAccountID.isEmpty() && storedOwner && *storedOwner == *currentOwner
        && currentAccountID && *currentAccountID == requestedAccountID;
}

SecureSessionStore::SignedInAccount SecureSessionStore::SignedInAccount::of(const BackendAccount& account)
{
    return { account.localOwnerIdentity(), account.accountID() };
}

ReviewSyncLocalState SecureSessionStore::loadReviewSyncState(
    const QString& accountID, const SignedInAccount& account) const
{
    const OperationScope operation(*this);
    if (!ownerMatches(*this, accountID, account)) {
        throw FileError(FileError::Kind::fileReadNoPermission, syncFilePath());
    }
    const auto record = readSealed(reviewSyncFileName);
    // A missing sealed file is not an error; a fresh state for the requested account comes back
    // instead.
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

void SecureSessionStore::saveReviewSyncState(const ReviewSyncLocalState& state, const SignedInAccount& account) const
{
    const OperationScope operation(*this);
    // The account checked is the one the state itself names, so a state can only be written while
    // that account is signed in.
    if (!ownerMatches(*this, state.accountID(), account)) {
        throw FileError(FileError::Kind::fileWriteNoPermission, syncFilePath());
    }
    writeSealed(reviewSyncFileName, state.toJson());
}

} // namespace Corvale
