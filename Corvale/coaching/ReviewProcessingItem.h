#pragma once

#include "Corvale/coaching/CandidateSelector.h"
#include "Platform/Uuid.h"

#include <QList>
#include <QString>

namespace Corvale {

// One tile of the processing page's grid: an excerpt under examination and
// its verdict. An immutable value: a change of state is a new value with the
// same id and text put in place of the old one.
struct ReviewProcessingItem {
    // Every item goes pending -> evaluating -> one of the three verdicts.
    enum class State {
        pending,
        evaluating,
        // A strong coaching signal was found.
        needsReview,
        // A weaker signal was found.
        uncertain,
        // No signal.
        clear,
    };

    // The id of the speech turn or candidate moment the tile stands for.
    Platform::Uuid id;
    QString text;
    State state = State::pending;

    bool operator==(const ReviewProcessingItem&) const = default;

    ReviewProcessingItem withState(State newState) const { return { id, text, newState }; }

    // The verdict a signal level stands for: strong -> needsReview,
    // uncertain -> uncertain, clear -> clear.
    static State verdict(CandidateSelector::SignalLevel level);

    // Puts a copy with `newState` in place of the item with `id`, keeping the
    // order of `items`. False, changing nothing, when no item has that id.
    static bool replaceState(QList<ReviewProcessingItem>& items, const Platform::Uuid& id, State newState);
};

} // namespace Corvale
