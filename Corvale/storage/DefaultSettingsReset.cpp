#include "Corvale/storage/DefaultSettingsReset.h"

#include <array>
#include <string_view>

namespace Corvale {

namespace {

// In the order they are removed.
constexpr std::array<const char*, 14> kResetKeys {
    "transcriptionEngine.v1",
    "practiceKokoroVoiceIdentifier",
    "reviewVisibleCards.v1",
    "debug.cloudReviewModel",
    "corvale.update.beta",
    "progress.nextFocus.v1",
    "consent.workplace.version",
    "consent.workplace.acceptedAt",
    "consent.workplace.appVersion",
    "consent.workplace.revokedAt",
    "consent.cloud.version",
    "consent.cloud.allowed",
    "consent.cloud.updatedAt",
    "consent.cloud.appVersion",
};

// Per-account review-sync switches and account terms receipts.
constexpr std::array<std::string_view, 2> kResetPrefixes { "reviewSyncEnabled.", "consent.account." };

bool hasResetPrefix(std::string_view key)
{
    for (const auto prefix : kResetPrefixes) {
        if (key.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

} // namespace

void DefaultSettingsReset::reset()
{
    for (const char* key : kResetKeys) {
        defaults_.removeObjectForKey(key);
    }
    for (const auto& [key, value] : defaults_.dictionaryRepresentation()) {
        if (hasResetPrefix(key)) {
            defaults_.removeObjectForKey(key);
        }
    }
    // Cleared first so that ensureStored finds nothing to keep and stores a
    // fresh default, leaving the legacy keys gone for good.
    coachingPolicy_.clear();
    coachingPolicy_.ensureStored();
}

} // namespace Corvale
