/*
 * Picks a turn row's background, letting a pending toggle override selection. The text colour
 * follows selection alone.
 */
#include "Corvale/review-ui/ReviewTurnRowLook.h"

namespace Corvale {

ReviewTurnRowLook ReviewTurnRowLook::of(bool isSelected, bool isPendingToggle) noexcept
{
    Background background = Background::clear;
    if (isPendingToggle) {
        background = Background::pendingToggle;
    } else if (isSelected) {
        background = Background::selection;
    }
    return ReviewTurnRowLook { .background = background, .whiteText = isSelected };
}

} // namespace Corvale
