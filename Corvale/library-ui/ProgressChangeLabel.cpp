/*
 * Turns a metric's improvement percent into the row's trailing label: make picks the arrow and
 * colour by the significant-change threshold, and changeText gives the unsigned size, which
 * becomes a word from 200 percent either way.
 */
#include "Corvale/library-ui/ProgressChangeLabel.h"

#include "Corvale/library-ui/ProgressMetricTrend.h"

namespace Corvale {

namespace {

// At or beyond this magnitude the number gives way to a word; 199 still shows as "199%".
constexpr std::int64_t markedChangePercent = 200;

} // namespace

ProgressChangeLabel ProgressChangeLabel::make(std::optional<std::int64_t> improvementPercent)
{
    if (!improvementPercent) {
        return { QStringLiteral("积累中"), std::nullopt, NamedColor::tertiary };
    }
    const std::int64_t percent = *improvementPercent;
    // A positive percent means the later values fell, hence the down arrow: 35 gives "35%" with
    // arrow.down.right in the accent colour.
    if (percent >= ProgressMetricTrend::significantChangePercent) {
        return { changeText(percent), QStringLiteral("arrow.down.right"), NamedColor::accent };
    }
    if (percent <= -ProgressMetricTrend::significantChangePercent) {
        return { changeText(percent), QStringLiteral("arrow.up.right"), NamedColor::orange };
    }
    return { QStringLiteral("基本稳定"), std::nullopt, NamedColor::secondary };
}

QString ProgressChangeLabel::changeText(std::int64_t percent)
{
    // Compared on the sign's side, so even the lowest 64-bit value has a
    // text without overflowing its magnitude.
    if (percent >= markedChangePercent) {
        return QStringLiteral("明显减少");
    }
    if (percent <= -markedChangePercent) {
        return QStringLiteral("明显增加");
    }
    return QString::number(percent < 0 ? -percent : percent) + QLatin1Char('%');
}

} // namespace Corvale
