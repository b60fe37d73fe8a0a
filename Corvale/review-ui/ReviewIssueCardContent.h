#pragma once

#include "Corvale/coaching/HighlightedEvidence.h"
#include "Corvale/model/CoachingIssue.h"
#include "Corvale/model/IssueFeedback.h"
#include "Corvale/shell/NamedColor.h"
#include "Platform/Uuid.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace Corvale {

// What a practice card shows of one coaching issue, apart from its paging
// (ReviewIssueCardPaging) and its speaker buttons (SpeakerButtonContent):
// the header's chips and buttons and the texts of the three pages.
struct ReviewIssueCardContent {
    // A capsule of text: the text in `color`, the capsule in the same colour
    // at `backgroundOpacity`.
    struct Chip {
        QString text {};
        NamedColor color = NamedColor::secondary;
        double backgroundOpacity = 0;
        bool operator==(const Chip&) const = default;
    };

    // The icon-only star of a card that belongs to a saved review.
    struct Favourite {
        QString symbol {};
        // Also its accessibility label.
        QString toolTip {};
        bool operator==(const Favourite&) const = default;
    };

    // One item of the "不适合我" menu.
    struct ReplacementChoice {
        QString title {};
        IssueFeedback reason = IssueFeedback::notImportant;
        bool operator==(const ReplacementChoice&) const = default;
    };

    // One practice sentence: "1. " and the sentence as one text, and the
    // sentence alone for its speaker button.
    struct PracticeRow {
        QString text {};
        QString sentence {};
        // Every row but the last has a divider under it.
        bool hasDivider = false;
        bool operator==(const PracticeRow&) const = default;
    };

    QString title {};
    // Absent without a progress label.
    std::optional<Chip> progressChip {};
    // Absent when the card belongs to no saved review.
    std::optional<Favourite> favourite {};
    bool showsReplacementMenu = false;

    // The problem page.
    QString whatHappened {};
    QString whyItMatters {};
    QString evidenceHeading {};
    HighlightedEvidence evidence {};

    // The practice page.
    QString practiceHeading {};
    std::vector<PracticeRow> practiceRows {};

    // The comparison page: the user's words and the better wording, each
    // under its heading with a speaker button.
    QString originalHeading {};
    QString originalSentence {};
    QString betterHeading {};
    QString betterSentence {};
    QString practiceFocus {};

    bool operator==(const ReviewIssueCardContent&) const = default;

    // `hasArchive`: the card belongs to a saved review; `isHighlighted`
    // counts only then.
    static ReviewIssueCardContent make(const CoachingIssue& issue, bool hasArchive, bool isHighlighted,
        bool allowsReplacement, const std::optional<QString>& progressLabel);

    // Green only for exactly "有所改善"; any other text, an empty one
    // included, in the secondary colour.
    static std::optional<Chip> progressChipFor(const std::optional<QString>& progressLabel);
    static Chip pageChip(int page);
    static Favourite favouriteButton(bool isHighlighted);
    // "收藏": what the star stands for, never shown as text.
    static QString favouriteTitle();

    // "不适合我", its tooltip and its two reasons; never "useful".
    static QString replacementTitle();
    static QString replacementToolTip();
    static std::vector<ReplacementChoice> replacementChoices();

    // Every English sentence of the card, for the speech cache: the
    // practice examples in order, the evidence, the spoken better version.
    // Repeats stay; the speech service drops them.
    static QStringList sentences(const CoachingIssue& issue);

    // The key of a card's preloading: the issue's id in upper case with
    // hyphens, "|", the voice.
    static QString preloadKey(const Platform::Uuid& issueID, const QString& voiceIdentifier);
};

} // namespace Corvale
