#pragma once

#include "Platform/keychain/SecretStore.h"

#include <functional>
#include <memory>

namespace Platform::keychain {

// Generic-password items in the desktop's Secret Service (gnome-keyring,
// KWallet, KeePassXC) over D-Bus. Items carry the attributes "service" and
// "account" under a schema of their own and are created in the default
// collection, never in the "session" collection, whose items die with the
// login session: a default alias that names it counts as no default
// collection (noDefaultKeychain).
//
// Some providers answer searches in a locked collection with nothing, and
// creating an item may silently replace a matching one. So "absent" is
// reported only when the search covered locked items and the default
// collection is present and unlocked; otherwise the call throws
// interactionNotAllowed (locked), noDefaultKeychain or notAvailable. Items are never replaced
// on creation: add() throws duplicateItem when any matching item exists.
// Two processes adding the same item at once can still both succeed; callers
// that mint a secret serialise creation themselves (see FileLock).
//
// Every call reads the keyring's state as the service has it at that moment:
// a keyring unlocked or locked meanwhile, by the user or by Corvale's own
// prompt, is seen at the next call. A connection that is lost (the keyring
// daemon restarted) is dropped and the call is made once more on a new one.
class SecretServiceStore final : public SecretStore {
public:
    // Whether the program providing the service now lists a locked
    // collection's items in searches; asked at every mayHideItems().
    using ListsLockedItems = std::function<bool()>;

    // Whether gnome-keyring provides the service now: it lists them.
    static bool providerListsLockedItems();

    // Connects to the session bus's Secret Service with a connection of its
    // own; throws KeychainError(notAvailable) when none answers.
    static std::unique_ptr<SecretServiceStore> connect(ListsLockedItems listsLockedItems = providerListsLockedItems);

    ~SecretServiceStore() override;

    std::optional<Bytes> copy(const std::string& service, const std::string& account) override;
    void add(const std::string& service, const std::string& account, std::span<const std::uint8_t> data) override;
    void update(const std::string& service, const std::string& account, std::span<const std::uint8_t> data) override;
    void remove(const std::string& service, const std::string& account) override;
    // Asks the service to create the default collection when there is
    // none, and to unlock it when it is locked; the desktop's prompter asks
    // the user for the password. The collection made is the login keyring
    // ("login", labelled "登录"), which the desktop's login unlocks where it
    // unlocks one; a login keyring that lost its default alias is named the
    // default again instead. The service reports a creation that failed
    // after the user answered as one the user dismissed, so either is asked
    // for once more; a second one throws noDefaultKeychain. An unlock that
    // does not happen throws interactionNotAllowed. While the prompt stands
    // the other operations answer at once (the collection is missing or
    // locked); a second prepare() waits for the first.
    void prepare() override;
    // False where the provider lists a locked collection's items in
    // searches (gnome-keyring); under other providers (KeePassXC), which may
    // leave them out, true while any collection is locked.
    bool mayHideItems() override;
    // The label of the first locked collection.
    std::optional<std::string> keyringHidingItems() override;

private:
    struct Impl;
    explicit SecretServiceStore(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> impl_;
};

} // namespace Platform::keychain
