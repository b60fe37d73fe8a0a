#pragma once

#include "Corvale/base/AppDataScope.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"

namespace Corvale {

// Returns the application's settings to their first-run state: no consent
// records, terms receipts or per-account sync switches; default engine,
// voice, card count, focus and update channel; a freshly stored default
// coaching policy. Touches only the suite it is given.
class DefaultSettingsReset {
public:
    DefaultSettingsReset() = delete;

    // Removes the reset keys and every key beginning with "reviewSyncEnabled."
    // or "consent.account.", clears the coaching policy with its legacy keys
    // and stores the default policy again, made at `clock`'s time. Cannot
    // fail.
    static void reset(Platform::Defaults defaults = AppDataScope::defaults(),
        const Platform::Clock& clock = Platform::SystemClock::shared());
};

} // namespace Corvale
