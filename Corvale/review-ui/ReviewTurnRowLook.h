#pragma once

namespace Corvale {

// How a row of the turn-selection list looks: its ground and whether its
// texts stand on the selection colour.
struct ReviewTurnRowLook {
    enum class Background {
        clear,
        // The platform's selected-content background.
        selection,
        // Orange at pendingToggleOpacity: the turn waits for the mouse-up
        // that flips it.
        pendingToggle,
    };

    static constexpr double pendingToggleOpacity = 0.62;
    // The meta line's white on the selection colour.
    static constexpr double selectedMetaOpacity = 0.78;

    Background background = Background::clear;
    // White texts and edit symbol for an included turn; otherwise the
    // primary colour (the meta line secondary).
    bool whiteText = false;

    bool operator==(const ReviewTurnRowLook&) const = default;

    // A staged turn reads orange whether it is included or not; its texts
    // keep the colours of its inclusion.
    static ReviewTurnRowLook of(bool isSelected, bool isPendingToggle) noexcept;
};

} // namespace Corvale
