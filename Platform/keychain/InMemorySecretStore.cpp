/*
 * Each operation takes the one mutex and checks the injected failure before touching the map, so a
 * set failure blocks reads and writes alike. prepare also reports the separate preparation
 * failure, and addCount counts only successful inserts.
 */
#include "Platform/keychain/InMemorySecretStore.h"

namespace Platform::keychain {

std::optional<Bytes> InMemorySecretStore::copy(const std::string& service, const std::string& account)
{
    std::lock_guard lock(mutex_);
    // throwIfFailing expects mutex_ to be held; calling it first leaves items_ untouched when
    // failing.
    throwIfFailing();
    const auto it = items_.find({ service, account });
    if (it == items_.end()) {
        return std::nullopt;
    }
    return it->second;
}

void InMemorySecretStore::add(
    const std::string& service, const std::string& account, std::span<const std::uint8_t> data)
{
    std::lock_guard lock(mutex_);
    throwIfFailing();
    // try_emplace leaves an existing entry's bytes untouched, so a duplicate add changes nothing
    // and is not counted.
    const auto [it, inserted] = items_.try_emplace({ service, account }, data.begin(), data.end());
    if (!inserted) {
        throw KeychainError(KeychainError::Kind::duplicateItem);
    }
    ++addCount_;
}

void InMemorySecretStore::update(
    const std::string& service, const std::string& account, std::span<const std::uint8_t> data)
{
    std::lock_guard lock(mutex_);
    throwIfFailing();
    const auto it = items_.find({ service, account });
    if (it == items_.end()) {
        throw KeychainError(KeychainError::Kind::itemNotFound);
    }
    it->second.assign(data.begin(), data.end());
}

void InMemorySecretStore::remove(const std::string& service, const std::string& account)
{
    std::lock_guard lock(mutex_);
    throwIfFailing();
    if (items_.erase({ service, account }) == 0) {
        throw KeychainError(KeychainError::Kind::itemNotFound);
    }
}

void InMemorySecretStore::prepare()
{
    std::lock_guard lock(mutex_);
    throwIfFailing();
    // Checked after throwIfFailing, so when both are set the general failure is the one thrown.
    if (preparationFailure_) {
        throw KeychainError(*preparationFailure_);
    }
}

void InMemorySecretStore::setPreparationFailure(std::optional<KeychainError::Kind> failure)
{
    std::lock_guard lock(mutex_);
    preparationFailure_ = failure;
}

void InMemorySecretStore::setFailure(std::optional<KeychainError::Kind> failure)
{
    std::lock_guard lock(mutex_);
    failure_ = failure;
}

std::size_t InMemorySecretStore::itemCount() const
{
    std::lock_guard lock(mutex_);
    return items_.size();
}

std::size_t InMemorySecretStore::addCount() const
{
    std::lock_guard lock(mutex_);
    return addCount_;
}

// Reads failure_ without locking; each caller here already holds mutex_.
void InMemorySecretStore::throwIfFailing() const
{
    if (failure_) {
        throw KeychainError(*failure_);
    }
}

} // namespace Platform::keychain
