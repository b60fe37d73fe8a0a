#pragma once

#include "Platform/Clock.h"
#include "Platform/Defaults.h"

#include <QString>

#include <optional>
#include <utility>

namespace Corvale {

// The workplace-use attestation and the cloud-review choice, kept as small
// records in the user-defaults suite. Without a current attestation the
// workday stays in setup; without a current cloud choice the user has not
// been asked. Nothing here reports an error: missing, mistyped or outdated
// values read as not given.
class ConsentStore {
public:
    // `clock` stamps the records and must outlive the store.
    ConsentStore(Platform::Defaults defaults, const Platform::Clock& clock)
        : defaults_(std::move(defaults))
        , clock_(&clock)
    {
    }

    // Written with every new attestation and cloud choice. Records of any
    // earlier version ("v1" to "v3") stay current.
    inline static const QString version = QStringLiteral("v4");

    bool hasCurrentAttestation() const;

    // Records a new attestation (version, time and application version);
    // an earlier revocation time stays.
    void acceptCurrentVersion();

    // Withdraws the attestation and records when; the acceptance time and
    // application version of the withdrawn one stay.
    void revokeWorkplace();

    // The stored choice when it is a Boolean made under a current version;
    // none when the user has not been asked.
    std::optional<bool> cloudChoice() const;

    void setCloudAllowed(bool allowed);

    // The application's short version string from its information list when
    // present and a string, else "development". Consent records and account
    // terms receipts carry it.
    static QString applicationVersion();

private:
    Platform::Defaults defaults_;
    const Platform::Clock* clock_;
};

} // namespace Corvale
