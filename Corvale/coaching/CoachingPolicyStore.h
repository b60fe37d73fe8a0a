#pragma once

#include "Corvale/model/CloudScreeningRules.h"
#include "Corvale/model/CoachingPolicy.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"

#include <QString>

#include <functional>
#include <utility>

namespace Corvale {

// Keeps the one coaching policy of this computer in the user defaults under
// "coachingPolicy.v1" (the record's UTF-8 JSON as a data value). No state of
// its own: every call reads the suite afresh and nothing is cached. Nothing
// here throws or reports an error; a record that cannot be used reads as the
// default policy.
//
// Writers (ensureStored, update, clear) run on the main thread, which
// serialises their read-change-write; load may run anywhere. `clock` gives
// the time written as `updatedAt` and of any default policy made.
class CoachingPolicyStore {
public:
    // `clock` must outlive the store.
    CoachingPolicyStore(Platform::Defaults defaults, const Platform::Clock& clock)
        : defaults_(std::move(defaults))
        , clock_(&clock)
    {
    }

    using Change = std::function<void(CoachingPolicy&)>;

    static constexpr const char* storageKey = "coachingPolicy.v1";
    // Legacy per-type keys, each followed by an issue type's raw value:
    // importance and accuracy weights (migrated), and an older value that is
    // only removed.
    static constexpr const char* legacyImportancePrefix = "feedbackWeight.";
    static constexpr const char* legacyAccuracyPrefix = "feedbackAccuracy.";
    static constexpr const char* legacyFeedbackPrefix = "feedback.";

    // The stored version-1 policy; a fresh default when none is stored, it
    // does not decode or has another version. Writes nothing.
    CoachingPolicy load() const;

    // Makes sure a usable record is stored with a current prompt: a stored
    // version-1 record only gets its prompt (and `updatedAt`) refreshed when
    // the prompt built from its weights differs; otherwise a fresh policy
    // carrying the legacy per-type weights replaces whatever is stored.
    void ensureStored();

    // Applies `change` to the loaded policy (the default when none is usable;
    // no migration), rebuilds the prompt, adds 1 to `revision`, sets
    // `updatedAt` and stores the result.
    void update(const Change& change);

    // Removes the record and every legacy per-type key. Stores nothing.
    void clear();

private:
    static QString makePrompt(const CloudScreeningRules& rules);

    Platform::Defaults defaults_;
    const Platform::Clock* clock_;
};

} // namespace Corvale
