#pragma once

#include "Platform/keychain/SecretStore.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

namespace Platform::keychain {

// The keychain of this desktop: the Secret Service when one answers, else a
// FileSecretStore in the fallback folder. The choice is made on first use
// and remembered in the folder ("backend"), because the two never share
// items: a desktop whose keychain was the Secret Service fails with
// notAvailable while it does not answer, rather than minting fresh secrets in
// the file that would orphan everything sealed under the old ones; and a
// desktop that began with the file keeps it, for the same reason.
class SystemSecretStore final : public SecretStore {
public:
    // Makes the Secret Service backend; throws KeychainError when none answers.
    using Connector = std::function<std::unique_ptr<SecretStore>()>;

    explicit SystemSecretStore(std::filesystem::path fallbackFolder = defaultFallbackFolder(),
        Connector connect = defaultConnector());

    // $XDG_DATA_HOME/corvale/keychain (else ~/.local/share/corvale/keychain).
    static std::filesystem::path defaultFallbackFolder();
    static Connector defaultConnector();

    // Called once, on the thread of the first operation, when this store
    // decides to use the file fallback, so the application can record it.
    void setFallbackHandler(std::function<void()> handler);

    // Whether the file fallback is in use (false until the first operation).
    bool usesFileFallback() const;

    std::optional<Bytes> copy(const std::string& service, const std::string& account) override;
    void add(const std::string& service, const std::string& account, std::span<const std::uint8_t> data) override;
    void update(const std::string& service, const std::string& account, std::span<const std::uint8_t> data) override;
    void remove(const std::string& service, const std::string& account) override;

private:
    SecretStore& backend();
    void choose();
    void fallBackToFile();
    void rememberSecretService();
    void useFile();

    std::filesystem::path fallbackFolder_;
    Connector connect_;
    mutable std::mutex mutex_;
    std::function<void()> fallbackHandler_;
    std::unique_ptr<SecretStore> backend_;
    bool usesFile_ = false;
};

} // namespace Platform::keychain
