#pragma once

#include "Corvale/model/ProgressSignal.h"
#include "Corvale/review-ui/ProgressSignalRow.h"
#include "Corvale/shell/NamedColor.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace Corvale {

// What the progress panel shows for a review: the improvements it made, or,
// without any, why none is shown yet.
struct ProgressPanelContent {
    QString headerSymbol {};
    NamedColor headerSymbolColor = NamedColor::secondary;
    QString headerTitle {};
    // Set exactly when there are no rows.
    std::optional<QString> explanation {};
    std::vector<ProgressSignalRow> rows {};
    // Of the green background and of its 1-point outline.
    double backgroundOpacity = 0;
    double outlineOpacity = 0;

    bool operator==(const ProgressPanelContent&) const = default;

    // With signals, one row per signal in their order, and the count and the
    // flag play no part.
    static ProgressPanelContent make(
        const std::vector<ProgressSignal>& signals, std::int64_t comparableReviewCount, bool currentIsComparable);

    // The sentence shown without signals. A count below zero reads as none:
    // the page counts reviews, and "已完成 -1 次" would say nothing sensible.
    static QString explanationWithoutSignals(std::int64_t comparableReviewCount, bool currentIsComparable);

    static ProgressSignalRow row(const ProgressSignal& signal);
};

} // namespace Corvale
