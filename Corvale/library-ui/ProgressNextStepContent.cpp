/*
 * Chooses the next-step card's state. A recommendation takes precedence over the focus already
 * set, which takes precedence over the waiting note.
 */
#include "Corvale/library-ui/ProgressNextStepContent.h"

namespace Corvale {

ProgressNextStepContent ProgressNextStepContent::make(
    const std::optional<ProgressRecommendation>& recommendation, std::optional<IssueType> nextFocusType)
{
    ProgressNextStepContent content;
    if (recommendation) {
        content.kind = Kind::recommendation;
        content.focusName = recommendation->type.userFacingName();
        content.explanation
            = QStringLiteral("最近 %1 次复盘中出现 %2 次，值得优先留意。")
                  .arg(QString::number(recommendation->reviewCount), QString::number(recommendation->occurrenceCount));
        content.recommendedType = recommendation->type;
        // The optional comparison is false when no focus is set, so the button shows.
        content.isNextFocus = nextFocusType == recommendation->type;
        return content;
    }
    // Without a recommendation, recommendedType stays none and isNextFocus stays false.
    if (nextFocusType) {
        content.kind = Kind::currentFocus;
        content.focusName = nextFocusType->userFacingName();
        content.explanation = QStringLiteral("当前的下次重点。积累更多复盘后，这里会结合长期趋势给出建议。");
        return content;
    }
    content.explanation = QStringLiteral("积累更多复盘后，这里会显示一个建议重点。");
    return content;
}

} // namespace Corvale
