#include "Corvale/storage/ConsentStore.h"

#include "Platform/AppInfo.h"

#include <array>
#include <string_view>

namespace Corvale {

namespace {

constexpr const char* kWorkplaceVersion = "consent.workplace.version";
constexpr const char* kWorkplaceAcceptedAt = "consent.workplace.acceptedAt";
constexpr const char* kWorkplaceAppVersion = "consent.workplace.appVersion";
constexpr const char* kWorkplaceRevokedAt = "consent.workplace.revokedAt";
constexpr const char* kCloudAllowed = "consent.cloud.allowed";
constexpr const char* kCloudVersion = "consent.cloud.version";
constexpr const char* kCloudUpdatedAt = "consent.cloud.updatedAt";
constexpr const char* kCloudAppVersion = "consent.cloud.appVersion";

constexpr std::array<std::string_view, 4> kCompatibleVersions { "v1", "v2", "v3", "v4" };

bool isCompatible(const std::optional<std::string>& storedVersion)
{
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

bool ConsentStore::hasCurrentAttestation(Platform::Defaults defaults)
{
    return isCompatible(defaults.stringForKey(kWorkplaceVersion));
}

void ConsentStore::acceptCurrentVersion(Platform::Defaults defaults, const Platform::Clock& clock)
{
    defaults.set(version.toStdString(), kWorkplaceVersion);
    defaults.set(clock.now(), kWorkplaceAcceptedAt);
    defaults.set(applicationVersion().toStdString(), kWorkplaceAppVersion);
}

void ConsentStore::revokeWorkplace(Platform::Defaults defaults, const Platform::Clock& clock)
{
    defaults.removeObjectForKey(kWorkplaceVersion);
    defaults.set(clock.now(), kWorkplaceRevokedAt);
}

std::optional<bool> ConsentStore::cloudChoice(Platform::Defaults defaults)
{
    if (!isCompatible(defaults.stringForKey(kCloudVersion))) {
        return std::nullopt;
    }
    const auto allowed = defaults.objectForKey(kCloudAllowed);
    if (!allowed || !allowed->is_boolean()) {
        return std::nullopt;
    }
    return allowed->get<bool>();
}

void ConsentStore::setCloudAllowed(bool allowed, Platform::Defaults defaults, const Platform::Clock& clock)
{
    defaults.set(version.toStdString(), kCloudVersion);
    defaults.set(allowed, kCloudAllowed);
    defaults.set(clock.now(), kCloudUpdatedAt);
    defaults.set(applicationVersion().toStdString(), kCloudAppVersion);
}

QString ConsentStore::applicationVersion()
{
    if (const auto shortVersion = Platform::AppInfo::main().shortVersionString()) {
        return QString::fromStdString(*shortVersion);
    }
    return QStringLiteral("development");
}

} // namespace Corvale
