#pragma once

#include "Platform/keychain/InMemorySecretStore.h"

#include <exception>
#include <mutex>
#include <set>
#include <thread>

namespace Corvale::testing_support {

// An in-memory keychain that watches the lookups made through it (how many,
// on which threads) and can make them fail with any exception, as a locked or
// unreachable keychain, or a misbehaving one, would.
class ObservedSecretStore final : public Platform::keychain::SecretStore {
public:
    std::optional<Platform::Bytes> copy(const std::string& service, const std::string& account) override
    {
        {
            std::lock_guard lock(mutex_);
            ++lookups_;
            lookupThreads_.insert(std::this_thread::get_id());
            if (failure_) {
                std::rethrow_exception(failure_);
            }
        }
        return items_.copy(service, account);
    }
    void add(const std::string& service, const std::string& account, std::span<const std::uint8_t> data) override
    {
        items_.add(service, account, data);
    }
    void update(const std::string& service, const std::string& account, std::span<const std::uint8_t> data) override
    {
        items_.update(service, account, data);
    }
    void remove(const std::string& service, const std::string& account) override { items_.remove(service, account); }
    bool mayHideItems() override
    {
        std::lock_guard lock(mutex_);
        return hidesItems_;
    }

    // Plays a keyring with a locked collection whose items may be out of
    // sight: a missing key is then not gone for good.
    void setHidesItems(bool hides)
    {
        std::lock_guard lock(mutex_);
        hidesItems_ = hides;
    }

    // Every later lookup throws `failure`; null lets them through again.
    void failLookupsWith(std::exception_ptr failure)
    {
        std::lock_guard lock(mutex_);
        failure_ = std::move(failure);
    }

    int lookups() const
    {
        std::lock_guard lock(mutex_);
        return lookups_;
    }

    std::set<std::thread::id> lookupThreads() const
    {
        std::lock_guard lock(mutex_);
        return lookupThreads_;
    }

    void forgetLookups()
    {
        std::lock_guard lock(mutex_);
        lookups_ = 0;
        lookupThreads_.clear();
    }

    Platform::keychain::InMemorySecretStore& items() { return items_; }

private:
    Platform::keychain::InMemorySecretStore items_;
    mutable std::mutex mutex_;
    int lookups_ = 0;
    std::set<std::thread::id> lookupThreads_;
    std::exception_ptr failure_;
    bool hidesItems_ = false;
};

} // namespace Corvale::testing_support
