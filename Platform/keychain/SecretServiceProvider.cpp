#include "Platform/keychain/SecretServiceProvider.h"

#include "Platform/keychain/SessionBusDaemon.h"

namespace Platform::keychain {

namespace {

constexpr const char* providerName = "org.freedesktop.secrets";
// gnome-keyring's own name, owned by the connection that provides the
// Secret Service.
constexpr const char* gnomeKeyringName = "org.gnome.keyring";

} // namespace

SecretServiceProvider findSecretServiceProvider()
{
    const SessionBusDaemon daemon;
    switch (daemon.reach()) {
    case SessionBusDaemon::Reach::noBus:
        // Nothing can provide the Secret Service in this session.
        return SecretServiceProvider::absent;
    case SessionBusDaemon::Reach::refused:
        // That says nothing about a keyring on the bus.
        return SecretServiceProvider::unknown;
    case SessionBusDaemon::Reach::connected:
        break;
    }
    const std::optional<bool> owned = daemon.hasOwner(providerName);
    if (owned == true) {
        return SecretServiceProvider::present;
    }
    const std::optional<bool> activatable = daemon.canStart(providerName);
    if (activatable == true) {
        return SecretServiceProvider::present;
    }
    return owned && activatable ? SecretServiceProvider::absent : SecretServiceProvider::unknown;
}

bool gnomeKeyringProvidesSecrets(const SessionBusDaemon& daemon)
{
    const std::optional<std::string> provider = daemon.ownerOf(providerName);
    return provider && daemon.ownerOf(gnomeKeyringName) == provider;
}

} // namespace Platform::keychain
