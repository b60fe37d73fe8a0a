#pragma once

#include "Corvale/testing/InstalledKeychain.h"
#include "Platform/keychain/SecretStore.h"

#include <chrono>
#include <memory>
#include <thread>

namespace Corvale::bench {

// A keychain that answers like a desktop one: every lookup waits `delay`
// (gnome-keyring over D-Bus takes about 2 ms) before the wrapped store
// answers. Changes go through at once.
class DelayingSecretStore final : public Platform::keychain::SecretStore {
public:
    DelayingSecretStore(std::shared_ptr<Platform::keychain::SecretStore> inner, std::chrono::microseconds delay)
        : inner_(std::move(inner))
        , delay_(delay)
    {
    }

    std::optional<Platform::Bytes> copy(const std::string& service, const std::string& account) override
    {
        std::this_thread::sleep_for(delay_);
        return inner_->copy(service, account);
    }
    void add(const std::string& service, const std::string& account, std::span<const std::uint8_t> data) override
    {
        inner_->add(service, account, data);
    }
    void update(const std::string& service, const std::string& account, std::span<const std::uint8_t> data) override
    {
        inner_->update(service, account, data);
    }
    void remove(const std::string& service, const std::string& account) override { inner_->remove(service, account); }
    void prepare() override { inner_->prepare(); }
    bool mayHideItems() override { return inner_->mayHideItems(); }

private:
    std::shared_ptr<Platform::keychain::SecretStore> inner_;
    std::chrono::microseconds delay_;
};

// Puts a DelayingSecretStore in front of the keychain the benchmark
// installed for its lifetime, then puts that keychain back.
class DelayedKeychain {
public:
    explicit DelayedKeychain(std::chrono::microseconds delay)
        : inner_(Corvale::testing::InstalledKeychain::install(nullptr))
    {
        Corvale::testing::InstalledKeychain::install(std::make_shared<DelayingSecretStore>(inner_, delay));
    }
    ~DelayedKeychain() { Corvale::testing::InstalledKeychain::install(inner_); }

    DelayedKeychain(const DelayedKeychain&) = delete;
    DelayedKeychain& operator=(const DelayedKeychain&) = delete;

private:
    std::shared_ptr<Platform::keychain::SecretStore> inner_;
};

} // namespace Corvale::bench
