/*
 * Builds the value-only description of a practice card from a CoachingIssue. make fills every
 * field in one pass: it calls progressChipFor and favouriteButton for the header and numbers the
 * practice examples into rows with issueCardPracticeRows. The other static members return fixed
 * texts and the two reasons of the replacement menu, and the page chip comes from
 * ReviewIssueCardPaging. sentences and preloadKey serve the speech cache, keyed per issue and
 * voice, and nothing is kept between calls.
 */
#include "Corvale/review-ui/ReviewIssueCardContent.h"

#include "Corvale/coaching/EvidenceHighlighter.h"
#include "Corvale/review-ui/ReviewIssueCardPaging.h"

namespace Corvale {

namespace {

// progressChipFor compares against this label by exact equality; only this label turns the chip
// green.
const char* const improvedProgressLabel = "有所改善";
constexpr double progressChipOpacity = 0.10;
constexpr double pageChipOpacity = 0.13;

// Rows are numbered from 1. For three examples the texts start "1. ", "2. " and "3. ", and only
// the last row, where index + 1 == 3, has no divider. An empty list gives no rows.
std::vector<ReviewIssueCardContent::PracticeRow> issueCardPracticeRows(const QStringList& examples)
{
    std::vector<ReviewIssueCardContent::PracticeRow> rows;
    rows.reserve(static_cast<std::size_t>(examples.size()));
    for (qsizetype index = 0; index < examples.size(); ++index) {
        rows.push_back(ReviewIssueCardContent::PracticeRow {
            .text = QString::number(index + 1) + QStringLiteral(". ") + examples[index],
            .sentence = examples[index],
            .hasDivider = index + 1 < examples.size(),
        });
    }
    return rows;
}

} // namespace

ReviewIssueCardContent ReviewIssueCardContent::make(const CoachingIssue& issue, bool hasArchive, bool isHighlighted,
    bool allowsReplacement, const std::optional<QString>& progressLabel)
{
    // The favourite is built only when hasArchive holds, so isHighlighted has no effect on an
    // unsaved review. The better sentence comes from the same spokenBetterVersion call that
    // sentences uses, so the card and the speech cache get the same text.
    return ReviewIssueCardContent {
        .title = issue.title,
        .progressChip = progressChipFor(progressLabel),
        .favourite = hasArchive ? std::optional(favouriteButton(isHighlighted)) : std::nullopt,
        .showsReplacementMenu = allowsReplacement,
        .whatHappened = issue.whatHappened,
        .whyItMatters = issue.whyItMatters,
        .evidenceHeading = QString::fromUtf8("对应原文"),
        .evidence = EvidenceHighlighter::attributedText(issue),
        .practiceHeading = QString::fromUtf8("听一句，跟读一句"),
        .practiceRows = issueCardPracticeRows(issue.practiceExamples),
        .originalHeading = QString::fromUtf8("原文"),
        .originalSentence = issue.evidence,
        .betterHeading = QString::fromUtf8("优化说法"),
        .betterSentence = issue.spokenBetterVersion(),
        .practiceFocus = issue.practiceFocus,
    };
}

std::optional<ReviewIssueCardContent::Chip> ReviewIssueCardContent::progressChipFor(
    const std::optional<QString>& progressLabel)
{
    if (!progressLabel) {
        return std::nullopt;
    }
    // The UTF-8 constant is converted on each call so that both sides of the comparison are
    // QStrings.
    const bool improved = *progressLabel == QString::fromUtf8(improvedProgressLabel);
    return Chip {
        .text = *progressLabel,
        .color = improved ? NamedColor::green : NamedColor::secondary,
        .backgroundOpacity = progressChipOpacity,
    };
}

// The paging clamps the page before it picks the name and colour, so any int gives one of the
// three chips.
ReviewIssueCardContent::Chip ReviewIssueCardContent::pageChip(int page)
{
    return Chip {
        .text = ReviewIssueCardPaging::name(page),
        .color = ReviewIssueCardPaging::color(page),
        .backgroundOpacity = pageChipOpacity,
    };
}

ReviewIssueCardContent::Favourite ReviewIssueCardContent::favouriteButton(bool isHighlighted)
{
    if (isHighlighted) {
        return Favourite { .symbol = QStringLiteral("star.fill"), .toolTip = QString::fromUtf8("取消收藏") };
    }
    return Favourite { .symbol = QStringLiteral("star"), .toolTip = QString::fromUtf8("收藏这张卡片") };
}

QString ReviewIssueCardContent::favouriteTitle()
{
    return QString::fromUtf8("收藏");
}

QString ReviewIssueCardContent::replacementTitle()
{
    return QString::fromUtf8("不适合我");
}

QString ReviewIssueCardContent::replacementToolTip()
{
    return QString::fromUtf8("移除这张卡片并显示下一项建议");
}

// The list order is the menu order: not important first, then wrong.
std::vector<ReviewIssueCardContent::ReplacementChoice> ReviewIssueCardContent::replacementChoices()
{
    return {
        ReplacementChoice { .title = QString::fromUtf8("这项对我不重要"), .reason = IssueFeedback::notImportant },
        ReplacementChoice { .title = QString::fromUtf8("这项判断不准确"), .reason = IssueFeedback::wrong },
    };
}

// The examples are copied, and then the evidence and the better version are appended. Two examples
// give four entries, and the last two entries are always those two.
QStringList ReviewIssueCardContent::sentences(const CoachingIssue& issue)
{
    QStringList list = issue.practiceExamples;
    list << issue.evidence << issue.spokenBetterVersion();
    return list;
}

QString ReviewIssueCardContent::preloadKey(const Platform::Uuid& issueID, const QString& voiceIdentifier)
{
    // The separator keeps the issue part and the voice part of the key apart.
    return QString::fromStdString(issueID.uuidString()) + QStringLiteral("|") + voiceIdentifier;
}

} // namespace Corvale
