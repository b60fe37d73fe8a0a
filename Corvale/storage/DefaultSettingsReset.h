#pragma once

#include "Corvale/coaching/CoachingPolicyStore.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"

#include <utility>

namespace Corvale {

// Returns the application's settings to their first-run state: no consent
// records, terms receipts or per-account sync switches; default engine,
// voice, card count, focus and update channel; a freshly stored default
// coaching policy. Touches only the suite it is given.
class DefaultSettingsReset {
public:
    // `clock` must outlive this.
    DefaultSettingsReset(Platform::Defaults defaults, const Platform::Clock& clock)
        : defaults_(std::move(defaults))
        , coachingPolicy_(defaults_, clock)
    {
    }

    // Removes the reset keys and every key beginning with "reviewSyncEnabled."
    // or "consent.account.", clears the coaching policy with its legacy keys
    // and stores the default policy again, made at the clock's time. Cannot
    // fail.
    void reset();

private:
    Platform::Defaults defaults_;
    CoachingPolicyStore coachingPolicy_;
};

} // namespace Corvale
