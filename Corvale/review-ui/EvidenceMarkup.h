#pragma once

#include "Corvale/coaching/HighlightedEvidence.h"

#include <QString>

namespace Corvale {

// An issue's highlighted evidence as the rich text a label draws: the only
// rich text the review screens show, and built only from escaped text.
// Every piece of the user's words is escaped before the highlighted spans
// are marked around it, so markup in what the user said shows as the
// characters it is. White space, line breaks and the thin spaces that pad
// each phrase are kept as they are.
class EvidenceMarkup {
public:
    EvidenceMarkup() = delete;

    // `highlightBackgroundCss` and `highlightForegroundCss` are style-sheet
    // colours (the view resolves the evidence's colour roles); spans outside
    // the text or overlapping an earlier one are ignored.
    static QString html(const HighlightedEvidence& evidence, const QString& highlightBackgroundCss,
        const QString& highlightForegroundCss);
};

} // namespace Corvale
