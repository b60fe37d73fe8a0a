#pragma once

#include "Corvale/model/CoachingIssue.h"
#include "Corvale/coaching/HighlightedEvidence.h"

#include <QList>

namespace Corvale {

// Marks, in an issue's evidence, the phrases its title and explanation quote
// in curly or straight double quotation marks. Pure; safe on any thread.
class EvidenceHighlighter {
public:
    EvidenceHighlighter() = delete;

    // A half-open range of the evidence, in UTF-16 units.
    struct Range {
        qsizetype start = 0;
        qsizetype end = 0;
        qsizetype length() const { return end - start; }
        bool operator==(const Range&) const = default;
    };

    // The ranges of the evidence to highlight, in the order their quotes
    // appear in the title and explanation (not their order in the evidence).
    // Each quoted phrase of 2 to 80 code points that holds a letter marks its
    // first occurrence in the evidence, compared without regard to case and
    // diacritics; a range that overlaps one found earlier is dropped.
    static QList<Range> matchingRanges(const CoachingIssue& issue);

    // The evidence with every matching range highlighted and padded.
    static HighlightedEvidence attributedText(const CoachingIssue& issue);
};

} // namespace Corvale
