#pragma once

#include "Platform/Defaults.h"

#include <functional>

namespace Corvale {

// Returns the application's settings to their first-run state: no consent
// records, terms receipts or per-account sync switches; default engine,
// voice, card count, focus and update channel; a freshly stored default
// coaching policy. Touches only the suite it is given.
class DefaultSettingsReset {
public:
    DefaultSettingsReset() = delete;

    // Clears the stored coaching policy and stores the default one again, in
    // the suite given. Supplied by the coaching engine.
    using CoachingPolicyRefresh = std::function<void(Platform::Defaults&)>;

    // Removes the reset keys and every key beginning with "reviewSyncEnabled."
    // or "consent.account.", then runs `refreshCoachingPolicy` on the same
    // suite. Cannot fail.
    static void reset(Platform::Defaults defaults, const CoachingPolicyRefresh& refreshCoachingPolicy);
};

} // namespace Corvale
