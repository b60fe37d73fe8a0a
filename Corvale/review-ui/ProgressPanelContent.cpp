/*
 * Chooses between two layouts of the progress panel. With signals it shows a green sparkles header
 * and one row per signal, with no explanation. Without them it shows a neutral header, no rows,
 * and the sentence from explanationWithoutSignals. The two layouts also use different background
 * and outline opacities.
 */
#include "Corvale/review-ui/ProgressPanelContent.h"

#include <algorithm>

namespace Corvale {

namespace {

// Reviews that must be comparable before trends are judged.
constexpr std::int64_t reviewsBeforeComparison = 3;

// The neutral layout uses the secondary colour and lighter opacities than the one with signals.
ProgressPanelContent emptyPanel(std::int64_t comparableReviewCount, bool currentIsComparable)
{
    return ProgressPanelContent {
        .headerSymbol = QStringLiteral("chart.line.uptrend.xyaxis"),
        .headerSymbolColor = NamedColor::secondary,
        .headerTitle = QString::fromUtf8("进步趋势"),
        .explanation = ProgressPanelContent::explanationWithoutSignals(comparableReviewCount, currentIsComparable),
        .rows = {},
        .backgroundOpacity = 0.045,
        .outlineOpacity = 0.1,
    };
}

} // namespace

ProgressPanelContent ProgressPanelContent::make(
    const std::vector<ProgressSignal>& signals, std::int64_t comparableReviewCount, bool currentIsComparable)
{
    if (signals.empty()) {
        return emptyPanel(comparableReviewCount, currentIsComparable);
    }
    ProgressPanelContent content {
        .headerSymbol = QStringLiteral("sparkles"),
        .headerSymbolColor = NamedColor::green,
        .headerTitle = QString::fromUtf8("这次做得更好"),
        .explanation = std::nullopt,
        .rows = {},
        .backgroundOpacity = 0.075,
        .outlineOpacity = 0.22,
    };
    content.rows.reserve(signals.size());
    for (const ProgressSignal& signal : signals) {
        content.rows.push_back(row(signal));
    }
    return content;
}

QString ProgressPanelContent::explanationWithoutSignals(std::int64_t comparableReviewCount, bool currentIsComparable)
{
    // A current review that cannot be compared takes precedence over the count.
    if (!currentIsComparable) {
        return QString::fromUtf8("这次内容较少，暂不纳入趋势比较。多积累一些内容后，变化判断会更可靠。");
    }
    // From three comparable reviews on, trends are judged and none were found this time.
    if (comparableReviewCount >= reviewsBeforeComparison) {
        return QString::fromUtf8("有明显改善时，这里会显示详情。");
    }
    // For example, a count of 1 gives 1 done and 2 to go; -4 gives 0 and 3. Counts of three or
    // more never reach here, so the remainder is always 1 to 3.
    const std::int64_t completed = std::max<std::int64_t>(comparableReviewCount, 0);
    return QString::fromUtf8("已完成 %1 次复盘。再完成 %2 次，Corvale会比较你前后的表达变化。")
        .arg(QString::number(completed), QString::number(reviewsBeforeComparison - completed));
}

ProgressSignalRow ProgressPanelContent::row(const ProgressSignal& signal)
{
    return ProgressSignalRow {
        .id = signal.id,
        .title = signal.title,
        .detail = signal.detail,
        .improvementText = QString::fromUtf8("改善 ") + QString::number(signal.improvementPercent) + u'%',
    };
}

} // namespace Corvale
