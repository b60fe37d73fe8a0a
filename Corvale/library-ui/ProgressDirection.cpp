/*
 * Gives each direction case its headline and its explanatory sentence. Fluctuating, and any value
 * outside the four cases, reaches the text after each switch.
 */
#include "Corvale/library-ui/ProgressDirection.h"

namespace Corvale {

QString ProgressDirection::title() const
{
    switch (value_) {
    case collecting:
        return QStringLiteral("正在积累趋势");
    case improving:
        return QStringLiteral("整体有所改善");
    case steady:
        return QStringLiteral("整体保持稳定");
    case fluctuating:
        break;
    }
    return QStringLiteral("最近有所波动");
}

QString ProgressDirection::detail() const
{
    switch (value_) {
    case collecting:
        // The review count here is part of the literal text.
        return QStringLiteral("积累到 4 次复盘后，会显示整体变化。");
    case improving:
        return QStringLiteral("多项表达指标比这个时间段前半程更好。");
    case steady:
        return QStringLiteral("各项指标暂时没有明显变化。");
    case fluctuating:
        break;
    }
    return QStringLiteral("部分指标最近有所上升，可以留意下方建议。");
}

} // namespace Corvale
