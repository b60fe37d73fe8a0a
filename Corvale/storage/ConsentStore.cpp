/*
 * Keeps the workplace attestation and the cloud-review choice as separate keys in a defaults
 * suite. The records are stamped with the clock and the application version. Any stored version in
 * the compatible list counts as current.
 */
#include "Corvale/storage/ConsentStore.h"

#include "Platform/AppInfo.h"

#include <array>
#include <string_view>

namespace Corvale {

namespace {

// DefaultSettingsReset spells these key strings out in its own list, so a rename here needs the
// same change there.
constexpr const char* kWorkplaceVersion = "consent.workplace.version";
constexpr const char* kWorkplaceAcceptedAt = "consent.workplace.acceptedAt";
constexpr const char* kWorkplaceAppVersion = "consent.workplace.appVersion";
constexpr const char* kWorkplaceRevokedAt = "consent.workplace.revokedAt";
constexpr const char* kCloudAllowed = "consent.cloud.allowed";
constexpr const char* kCloudVersion = "consent.cloud.version";
constexpr const char* kCloudUpdatedAt = "consent.cloud.updatedAt";
constexpr const char* kCloudAppVersion = "consent.cloud.appVersion";

// A stored version outside this list reads as no attestation and no cloud choice.
constexpr std::array<std::string_view, 4> kCompatibleVersions { "v1", "v2", "v3", "v4" };

bool isCompatible(const std::optional<std::string>& storedVersion)
{
    // A missing key is not compatible, and matching is exact, so "V4" fails.
    if (!storedVersion) {
        return false;
    }
    for (const auto candidate : kCompatibleVersions) {
        if (*storedVersion == candidate) {
            return true;
        }
    }
    return false;
}

} // namespace

bool ConsentStore::hasCurrentAttestation() const
{
    // Only the version key is consulted; the revocation time is not, so revoking works solely by
    // removing the version.
    return isCompatible(defaults_.stringForKey(kWorkplaceVersion));
}

void ConsentStore::acceptCurrentVersion()
{
    defaults_.set(version.toStdString(), kWorkplaceVersion);
    defaults_.set(clock_->now(), kWorkplaceAcceptedAt);
    defaults_.set(applicationVersion().toStdString(), kWorkplaceAppVersion);
}

void ConsentStore::revokeWorkplace()
{
    // Removing the version makes hasCurrentAttestation false while the acceptance time stays
    // stored.
    defaults_.removeObjectForKey(kWorkplaceVersion);
    defaults_.set(clock_->now(), kWorkplaceRevokedAt);
}

std::optional<bool> ConsentStore::cloudChoice() const
{
    // A Boolean stored under an unknown version still reads as not asked.
    if (!isCompatible(defaults_.stringForKey(kCloudVersion))) {
        return std::nullopt;
    }
    const auto allowed = defaults_.objectForKey(kCloudAllowed);
    // A non-Boolean value, such as the string "true", reads as not asked.
    if (!allowed || !allowed->is_boolean()) {
        return std::nullopt;
    }
    return allowed->get<bool>();
}

void ConsentStore::setCloudAllowed(bool allowed)
{
    defaults_.set(version.toStdString(), kCloudVersion);
    defaults_.set(allowed, kCloudAllowed);
    defaults_.set(clock_->now(), kCloudUpdatedAt);
    defaults_.set(applicationVersion().toStdString(), kCloudAppVersion);
}

QString ConsentStore::applicationVersion()
{
    if (const auto shortVersion = Platform::AppInfo::main().shortVersionString()) {
        return QString::fromStdString(*shortVersion);
    }
    return QStringLiteral("development");
}

} // namespace Corvale
