/*
 * Gives each tracked rate its row label, symbol name and unit. The two word-based rates share one
 * unit, and the two turn-based rates share another.
 */
#include "Corvale/library-ui/ProgressMetricPresentation.h"

namespace Corvale {

ProgressMetricPresentation ProgressMetricPresentation::of(ProgressMetricKind metric)
{
    switch (metric) {
    case ProgressMetricKind::fillerRate:
        return { QStringLiteral("填充词"), QStringLiteral("ellipsis.bubble"), QStringLiteral("个 / 100 词") };
    case ProgressMetricKind::hedgeRate:
        return { QStringLiteral("保留语"), QStringLiteral("questionmark.bubble"), QStringLiteral("个 / 100 词") };
    case ProgressMetricKind::longTurnRate:
        return { QStringLiteral("长句"), QStringLiteral("text.alignleft"), QStringLiteral("段 / 10 段") };
    case ProgressMetricKind::practiceSignalRate:
        // practiceSignalRate, and any value outside the enum, gets the entry after the switch.
        break;
    }
    return { QStringLiteral("重点表达"), QStringLiteral("scope"), QStringLiteral("段 / 10 段") };
}

} // namespace Corvale
