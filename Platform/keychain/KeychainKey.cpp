#include "Platform/keychain/KeychainKey.h"

#include "Platform/FileLock.h"
#include "Platform/PrivateDirectories.h"
#include "Platform/crypto/CryptoError.h"
#include "Platform/crypto/SecureRandom.h"
#include "Platform/keychain/SecretStore.h"

namespace Platform::keychain {

KeychainKey::KeychainKey(
    std::string service, std::string account, std::size_t byteCount, std::filesystem::path lockFile)
    : service_(std::move(service))
    , account_(std::move(account))
    , byteCount_(byteCount)
    , lockFile_(std::move(lockFile))
{
}

Bytes KeychainKey::getOrCreate(SecretStore& store, const SealedFiles& files) const
{
    if (auto stored = store.copy(service_, account_)) {
        return std::move(*stored);
    }
    // Absent for certain. Made under the lock, after looking again: another
    // thread or process may have made it while this one waited.
    createPrivateDirectories(lockFile_.parent_path());
    const FileLock lock(lockFile_);
    if (auto stored = store.copy(service_, account_)) {
        return std::move(*stored);
    }
    if (files.exist()) {
        if (store.mayHideItems()) {
            throw KeychainError(KeychainError::Kind::interactionNotAllowed,
                "no key was found for the sealed files that exist while a collection is locked; none is made",
                store.keyringHidingItems());
        }
        files.setAside();
    }
    return make(store);
}

Bytes KeychainKey::make(SecretStore& store) const
{
    while (true) {
        Bytes made;
        try {
            made = crypto::SecureRandom::bytes(byteCount_);
        } catch (const crypto::CryptoError& error) {
            throw KeychainError(KeychainError::Kind::internalComponentFailure, error.what());
        }
        try {
            store.add(service_, account_, made);
            return made;
        } catch (const KeychainError& error) {
            // Someone outside the lock made the item after all: theirs is
            // the key, ours was never used.
            if (error.kind() != KeychainError::Kind::duplicateItem) {
                throw;
            }
        }
        if (auto stored = store.copy(service_, account_)) {
            return std::move(*stored);
        }
    }
}

} // namespace Platform::keychain
