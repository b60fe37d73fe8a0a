#pragma once

#include "Platform/keychain/SecretStore.h"

#include <map>
#include <mutex>
#include <utility>

namespace Platform::keychain {

// A keychain that lives as long as the object: for tests, which can also
// make it refuse operations to exercise error paths.
class InMemorySecretStore final : public SecretStore {
public:
    std::optional<Bytes> copy(const std::string& service, const std::string& account) override;
    void add(const std::string& service, const std::string& account, std::span<const std::uint8_t> data) override;
    void update(const std::string& service, const std::string& account, std::span<const std::uint8_t> data) override;
    void remove(const std::string& service, const std::string& account) override;
    // Ready unless failing.
    void prepare() override;
    // Nothing is ever out of sight.
    bool mayHideItems() override { return false; }

    // Every later operation, prepare() included, throws this error until
    // cleared with nothing.
    void setFailure(std::optional<KeychainError::Kind> failure);
    // Only prepare() throws this error, as when the user dismisses the
    // keyring's prompt: the items work as before.
    void setPreparationFailure(std::optional<KeychainError::Kind> failure);

    std::size_t itemCount() const;
    std::size_t addCount() const;

private:
    using Key = std::pair<std::string, std::string>;

    void throwIfFailing() const;

    mutable std::mutex mutex_;
    std::map<Key, Bytes> items_;
    std::optional<KeychainError::Kind> failure_;
    std::optional<KeychainError::Kind> preparationFailure_;
    std::size_t addCount_ = 0;
};

} // namespace Platform::keychain
