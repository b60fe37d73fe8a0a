/*
 * Pairs each turn with its position, so the list can number rows while keying them by the turn's
 * id.
 */
#include "Corvale/review-ui/IndexedReviewTurn.h"

namespace Corvale {

std::vector<IndexedReviewTurn> IndexedReviewTurn::enumerated(const std::vector<SpeechTurn>& turns)
{
    std::vector<IndexedReviewTurn> items;
    items.reserve(turns.size());
    for (std::size_t position = 0; position < turns.size(); ++position) {
        const SpeechTurn& turn = turns[position];
        // The index is the position in the given vector; reordering the vector renumbers the rows.
        items.push_back(IndexedReviewTurn { .index = static_cast<int>(position), .turn = turn, .id = turn.id });
    }
    return items;
}

} // namespace Corvale
