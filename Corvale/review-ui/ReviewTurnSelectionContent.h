#pragma once

#include <QString>

#include <cstdint>

namespace Corvale {

// The turn-selection page's texts and the rules of what it shows, without
// widgets. All selection state is the coordinator's; these take what the
// page reads of it.
class ReviewTurnSelectionContent {
public:
    ReviewTurnSelectionContent() = delete;

    static QString title();
    static QString subtitle();
    static QString selectAllTitle();
    static QString clearSelectionTitle();
    static QString backTitle();
    static QString editToolTip();
    // The system symbol of a row's edit button.
    static QString editSymbol();

    // "已选择 3 / 12 段": included turns of all turns, plain decimals.
    static QString countLine(std::int64_t includedCount, std::int64_t turnCount);
    // The submit button saves and ends when no turn is included.
    static QString submitTitle(std::int64_t includedCount);
    // "第 1 段 · 14:05:31" for the turn at 0-based `index`.
    static QString metaLine(int index, const QString& startTime);
};

} // namespace Corvale
