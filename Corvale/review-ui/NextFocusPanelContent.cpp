/*
 * Builds the picker: a fixed heading and explanation, plus one choice per option, in option order.
 */
#include "Corvale/review-ui/NextFocusPanelContent.h"

namespace Corvale {

NextFocusPanelContent NextFocusPanelContent::make(
    const std::vector<IssueType>& options, std::optional<IssueType> selected)
{
    NextFocusPanelContent content {
        .title = QString::fromUtf8("下次重点"),
        .explanation = QString::fromUtf8("只选一个最值得留意的方向。下次复盘会优先告诉你它有没有改善。"),
        .choices = {},
    };
    content.choices.reserve(options.size());
    for (const IssueType type : options) {
        // The match is by value, so an option listed twice is marked twice when it equals the
        // selection.
        const bool isSelected = selected.has_value() && *selected == type;
        content.choices.push_back(NextFocusChoice {
            .type = type,
            .title = type.userFacingName(),
            .symbol = isSelected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
            .isSelected = isSelected,
            .tint = isSelected ? NamedColor::accent : NamedColor::secondary,
        });
    }
    return content;
}

} // namespace Corvale
