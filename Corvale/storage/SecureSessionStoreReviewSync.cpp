#include "Corvale/account/BackendAccountModel.h"
#include "Corvale/storage/FileError.h"
#include "Corvale/storage/ReviewSyncLocalState.h"
#include "Corvale/storage/SecureSessionStore.h"

namespace Corvale {

namespace {

// The owner rule against the installed account model; none installed means
// nobody is signed in.
bool ownerMatchesCurrentAccount(const QString& requestedAccountID)
{
    const std::optional<QString> storedOwner = SecureSessionStore::localOwnerAccountID();
    const BackendAccountModel* account = BackendAccountModel::shared();
    const auto currentOwner = account ? account->localOwnerIdentity() : std::nullopt;
    const auto currentAccountID = account ? account->accountID() : std::nullopt;
    return SecureSessionStore::syncOwnerMatches(storedOwner, currentOwner, currentAccountID, requestedAccountID);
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

ReviewSyncLocalState SecureSessionStore::loadReviewSyncState(const QString& accountID)
{
    if (!ownerMatchesCurrentAccount(accountID)) {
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

void SecureSessionStore::saveReviewSyncState(const ReviewSyncLocalState& state)
{
    if (!ownerMatchesCurrentAccount(state.accountID())) {
        throw FileError(FileError::Kind::fileWriteNoPermission, syncFilePath());
    }
    writeSealed(reviewSyncFileName, state.toJson());
}

} // namespace Corvale
