#pragma once

#include "Platform/Bytes.h"
#include "Platform/keychain/KeychainError.h"

#include <memory>
#include <optional>
#include <span>
#include <string>

namespace Platform::keychain {

// Generic-password items: one secret per (service, account) pair. Every
// failure is a KeychainError carrying the status the matching keychain call
// would have returned. Implementations are safe to call from any thread.
class SecretStore {
public:
    virtual ~SecretStore();

    // The item's data, or nothing when the store knows for certain that no
    // such item exists. A store that cannot tell (a locked collection, an
    // unreachable service) throws instead, so "absent" is never a guess.
    virtual std::optional<Bytes> copy(const std::string& service, const std::string& account) = 0;

    // Adds a new item. An existing item is never replaced: that throws
    // duplicateItem and leaves it as it was.
    virtual void add(const std::string& service, const std::string& account, std::span<const std::uint8_t> data) = 0;

    // Replaces the data of an existing item; throws itemNotFound when none.
    virtual void update(const std::string& service, const std::string& account, std::span<const std::uint8_t> data) = 0;

    // Deletes the item; throws itemNotFound when none.
    virtual void remove(const std::string& service, const std::string& account) = 0;

    // Gets the store ready to keep new items, asking the user where the
    // desktop asks for it (to create its default keyring, or to unlock it);
    // throws when the store cannot be made ready (noDefaultKeychain,
    // interactionNotAllowed, notAvailable). It blocks for as long as the user
    // takes to answer. The other operations never ask the user anything. A
    // store that needs nothing does nothing.
    virtual void prepare();

    // Whether an item copy() reports absent may yet exist out of sight:
    // some Secret Service providers leave the items of a locked collection
    // out of every search. True while such a collection is locked; a store
    // that shows every item it holds, locked or not, answers false. Whoever
    // would replace a secret that copy() no longer finds asks this first:
    // only with nothing hidden is the secret gone for good. The default
    // answers true, so a store that cannot tell never lets a secret be
    // replaced.
    virtual bool mayHideItems();

    // The locked keyring whose items copy() may not see, by the label the
    // desktop shows it under, so the user can be asked to unlock that one;
    // none when the store cannot name it. Asked after mayHideItems() said
    // true.
    virtual std::optional<std::string> keyringHidingItems();
};

} // namespace Platform::keychain
