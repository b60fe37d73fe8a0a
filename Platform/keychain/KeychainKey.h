#pragma once

#include "Platform/Bytes.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace Platform::keychain {

class SecretStore;

// A random key kept as one keychain item, made on first use, that seals a
// set of files. Getting it never makes a key over files a lost one sealed
// while that key may only be out of sight: a keyring that hides a locked
// collection's items answers "absent" all the same, and a new key then would
// leave every one of those files unreadable for good.
class KeychainKey {
public:
    // The files sealed under the key.
    struct SealedFiles {
        // Whether any exists.
        std::function<bool()> exist;
        // Moves them out of the way once the key is gone for good (nothing
        // in the keychain is locked); throws when it cannot, and no key is
        // made then. May do nothing where opening them fails gracefully.
        std::function<void()> setAside;
    };

    // `lockFile` serialises making the key between threads and processes;
    // its folder is created (0700) when missing.
    KeychainKey(std::string service, std::string account, std::size_t byteCount, std::filesystem::path lockFile);

    // The item's data when the keychain has it. Else, under the lock and
    // after looking again: with no sealed file, `byteCount` fresh random
    // bytes become the item; with sealed files while the keychain may hide
    // items, KeychainError(interactionNotAllowed) and nothing changes; with
    // sealed files and nothing hidden, they are set aside first. An existing
    // item is never replaced. Throws what the keychain throws, and
    // KeychainError(internalComponentFailure) when no random bytes can be had.
    Bytes getOrCreate(SecretStore& store, const SealedFiles& files) const;

private:
    Bytes make(SecretStore& store) const;

    std::string service_;
    std::string account_;
    std::size_t byteCount_;
    std::filesystem::path lockFile_;
};

} // namespace Platform::keychain
