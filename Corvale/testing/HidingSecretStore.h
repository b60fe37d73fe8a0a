#pragma once

#include "Platform/keychain/InMemorySecretStore.h"

namespace Corvale::testing {

// An in-memory keychain that can play a provider which leaves a locked
// collection's items out of every search: while `hiding`, every item reads
// as absent and the keychain says it may hide items.
class HidingSecretStore final : public Platform::keychain::SecretStore {
public:
    bool hiding = false;
    Platform::keychain::InMemorySecretStore items;

    std::optional<Platform::Bytes> copy(const std::string& service, const std::string& account) override
    {
        return hiding ? std::nullopt : items.copy(service, account);
    }
    void add(const std::string& service, const std::string& account, std::span<const std::uint8_t> data) override
    {
        items.add(service, account, data);
    }
    void update(const std::string& service, const std::string& account, std::span<const std::uint8_t> data) override
    {
        items.update(service, account, data);
    }
    void remove(const std::string& service, const std::string& account) override { items.remove(service, account); }
    bool mayHideItems() override { return hiding; }
};

} // namespace Corvale::testing
