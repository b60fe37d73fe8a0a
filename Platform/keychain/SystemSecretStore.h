#pragma once

#include "Platform/Sleeper.h"
#include "Platform/keychain/SecretServiceProvider.h"
#include "Platform/keychain/SecretStore.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace Platform::keychain {

// The keychain of this desktop: the Secret Service, or a FileSecretStore in
// the fallback folder on a desktop whose session bus has no Secret Service
// provider at all. The choice is made on first use and remembered in the
// folder ("backend"), because the two never share items: a desktop whose
// keychain was the Secret Service fails with the keychain's error while it
// does not answer, rather than minting fresh secrets in the file that would
// orphan everything sealed under the old ones; and a desktop that began with
// the file keeps it, for the same reason.
//
// A keyring that is merely slow (just after login) or briefly away is waited
// for: the connection is tried `connectionAttempts` times with a doubling
// back-off from `firstBackOff`, and then the operation fails with the
// connection's error. The next operation tries again from the start.
class SystemSecretStore final : public SecretStore {
public:
    // Makes the Secret Service backend; throws KeychainError when none answers.
    using Connector = std::function<std::unique_ptr<SecretStore>()>;
    // Asks whether the session bus has a provider (findSecretServiceProvider).
    using ProviderProbe = std::function<SecretServiceProvider()>;
    // Told the diagnostic event code of the fallback (fallbackEventCode).
    using FallbackHandler = std::function<void(const std::string& eventCode)>;

    static constexpr const char* fallbackEventCode = "keychain_file_fallback";
    static constexpr int connectionAttempts = 4;
    static constexpr std::chrono::duration<double> firstBackOff { 0.5 };

    // `sleeper` waits out the back-off and must outlive the store.
    explicit SystemSecretStore(std::filesystem::path fallbackFolder = defaultFallbackFolder(),
        Connector connect = defaultConnector(), ProviderProbe probe = findSecretServiceProvider,
        Sleeper& sleeper = Sleeper::system());

    // $XDG_DATA_HOME/corvale/keychain (else ~/.local/share/corvale/keychain).
    static std::filesystem::path defaultFallbackFolder();
    static Connector defaultConnector();

    // Called once, on the thread of the first operation and outside the
    // store's lock, when this store uses the file fallback, so the
    // application can record it. Install it before the first operation.
    void setFallbackHandler(FallbackHandler handler);

    // Whether the file fallback is in use (false until the first operation).
    bool usesFileFallback() const;

    std::optional<Bytes> copy(const std::string& service, const std::string& account) override;
    void add(const std::string& service, const std::string& account, std::span<const std::uint8_t> data) override;
    void update(const std::string& service, const std::string& account, std::span<const std::uint8_t> data) override;
    void remove(const std::string& service, const std::string& account) override;
    void prepare() override;
    bool mayHideItems() override;
    std::optional<std::string> keyringHidingItems() override;

private:
    SecretStore& backend();
    void choose();
    std::unique_ptr<SecretStore> connectPatiently(bool mayFallBack);
    void fallBackToFile();
    void rememberSecretService();
    void useFile();

    std::filesystem::path fallbackFolder_;
    Connector connect_;
    ProviderProbe probe_;
    Sleeper& sleeper_;
    mutable std::mutex mutex_;
    FallbackHandler fallbackHandler_;
    std::unique_ptr<SecretStore> backend_;
    bool usesFile_ = false;
};

} // namespace Platform::keychain
