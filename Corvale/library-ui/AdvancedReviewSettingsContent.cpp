/*
 * Builds the advanced review settings' picker rows, selections and pipeline strip from the three
 * limits the caller passes. make fills every field by calling the row builders, and the candidate
 * rows depend on the local limit. Each list of rows comes from one helper that steps from a first
 * value to a last value inclusive, labelling each row with its number and unit.
 */
#include "Corvale/library-ui/AdvancedReviewSettingsContent.h"

#include "Corvale/model/ReviewLimitBounds.h"

#include <algorithm>

namespace Corvale {

namespace {

// "最多 <value><unit>", the value in plain decimal.
std::vector<SettingsPickerRow<int>> advancedReviewLimitRows(int first, int last, int step, const QString& unit)
{
    std::vector<SettingsPickerRow<int>> rows;
    // last is reached only when last - first is a multiple of step: 10 to 80 by 10 gives eight
    // rows, 10 to 35 stops at 30, and first above last gives no rows.
    for (int value = first; value <= last; value += step) {
        rows.push_back({ value, QStringLiteral("最多 ") + QString::number(value) + unit });
    }
    return rows;
}

} // namespace

AdvancedReviewSettingsContent AdvancedReviewSettingsContent::make(
    int localLimit, int effectiveCandidateLimit, int cardLimit)
{
    AdvancedReviewSettingsContent content;
    content.localRows = localLimitRows();
    content.localSelection = localLimit;
    content.candidateRows = candidateLimitRows(localLimit);
    // Set to the passed value whether or not a row holds it.
    content.candidateSelection = effectiveCandidateLimit;
    content.cardRows = cardLimitRows();
    content.cardSelection = cardLimit;
    // The strip's first value is a fixed label for all turns, not a number.
    content.pipelineValues = { QStringLiteral("全部"), QString::number(localLimit),
        QString::number(effectiveCandidateLimit), QString::number(cardLimit) };
    return content;
}

QString AdvancedReviewSettingsContent::pipelineSummary(int localLimit, int effectiveCandidateLimit, int cardLimit)
{
    return QStringLiteral("全部片段 → %1 → %2 → %3")
        .arg(QString::number(localLimit), QString::number(effectiveCandidateLimit), QString::number(cardLimit));
}

std::vector<SettingsPickerRow<int>> AdvancedReviewSettingsContent::localLimitRows()
{
    return advancedReviewLimitRows(ReviewLimitBounds::minimumExcerptLimit, ReviewLimitBounds::maximumLocalLimit,
        turnLimitStep, QStringLiteral(" 段"));
}

std::vector<SettingsPickerRow<int>> AdvancedReviewSettingsContent::candidateLimitRows(int localLimit)
{
    // With localLimit 30 the rows are 10, 20 and 30; with 80 they stop at 40.
    return advancedReviewLimitRows(ReviewLimitBounds::minimumExcerptLimit,
        std::min(localLimit, candidateLimitUpperBound), turnLimitStep, QStringLiteral(" 段"));
}

std::vector<SettingsPickerRow<int>> AdvancedReviewSettingsContent::cardLimitRows()
{
    return advancedReviewLimitRows(
        ReviewLimitBounds::minimumCardLimit, ReviewLimitBounds::maximumCardLimit, 1, QStringLiteral(" 张"));
}

} // namespace Corvale
