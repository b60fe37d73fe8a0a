#pragma once

#include "Corvale/base/AppDataScope.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"

#include <QString>

#include <optional>

namespace Corvale {

// The workplace-use attestation and the cloud-review choice, kept as small
// records in the user-defaults suite. Without a current attestation the
// workday stays in setup; without a current cloud choice the user has not
// been asked. Nothing here reports an error: missing, mistyped or outdated
// values read as not given.
class ConsentStore {
public:
    ConsentStore() = delete;

    // Written with every new attestation and cloud choice. Records of any
    // earlier version ("v1" to "v3") stay current.
    inline static const QString version = QStringLiteral("v4");

    static bool hasCurrentAttestation(Platform::Defaults defaults = AppDataScope::defaults());

    // Records a new attestation (version, time and application version);
    // an earlier revocation time stays.
    static void acceptCurrentVersion(Platform::Defaults defaults = AppDataScope::defaults(),
        const Platform::Clock& clock = Platform::SystemClock::shared());

    // Withdraws the attestation and records when; the acceptance time and
    // application version of the withdrawn one stay.
    static void revokeWorkplace(Platform::Defaults defaults = AppDataScope::defaults(),
        const Platform::Clock& clock = Platform::SystemClock::shared());

    // The stored choice when it is a Boolean made under a current version;
    // none when the user has not been asked.
    static std::optional<bool> cloudChoice(Platform::Defaults defaults = AppDataScope::defaults());

    static void setCloudAllowed(bool allowed, Platform::Defaults defaults = AppDataScope::defaults(),
        const Platform::Clock& clock = Platform::SystemClock::shared());

    // The application's short version string from its information list when
    // present and a string, else "development". Consent records and account
    // terms receipts carry it.
    static QString applicationVersion();
};

} // namespace Corvale
