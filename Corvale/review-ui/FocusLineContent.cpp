/*
 * Two fixed presets of the one-line focus view: both use the same symbol and take the name from
 * the IssueType. They differ in colour role, label, remark and background opacity.
 */
#include "Corvale/review-ui/FocusLineContent.h"

namespace Corvale {

FocusLineContent FocusLineContent::savedFocus(IssueType focus)
{
    return FocusLineContent {
        .symbol = QStringLiteral("scope"),
        .symbolColor = NamedColor::blue,
        .label = QString::fromUtf8("下次重点"),
        .focusName = focus.userFacingName(),
        .remark = std::nullopt,
        .background = NamedColor::blue,
        .backgroundOpacity = 0.06,
    };
}

FocusLineContent FocusLineContent::currentFocus(IssueType focus)
{
    return FocusLineContent {
        .symbol = QStringLiteral("scope"),
        .symbolColor = NamedColor::accent,
        .label = QString::fromUtf8("当前重点"),
        .focusName = focus.userFacingName(),
        .remark = QString::fromUtf8("复盘时会优先检查变化"),
        .background = NamedColor::accent,
        .backgroundOpacity = 0.07,
    };
}

} // namespace Corvale
