#pragma once

#include "Corvale/model/SpeechTurn.h"
#include "Platform/Uuid.h"

#include <vector>

namespace Corvale {

// One row of the turn-selection list: a turn offered for review and its
// place among them.
struct IndexedReviewTurn {
    // 0-based position of the turn in AppCoordinator::turnsForReview.
    int index = 0;
    SpeechTurn turn;
    // The row's key in the list: the turn's own id.
    Platform::Uuid id;

    bool operator==(const IndexedReviewTurn&) const = default;

    // One item per turn, in order, each with its current position.
    static std::vector<IndexedReviewTurn> enumerated(const std::vector<SpeechTurn>& turns);
};

} // namespace Corvale
