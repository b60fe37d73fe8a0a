#pragma once

#include <Qt>

class QScrollArea;
class QVBoxLayout;

namespace Corvale {

// The content a page scrolls: one vertical stack, as wide as the viewport
// less the vertical bar's gutter (kept whether the bar shows or not, see
// ScrollGutter) and `barClearance` before it, in an area without a frame or
// a background of its own whose vertical scroll bar shows as needed.
class ScrollStack {
public:
    ScrollStack() = delete;

    // Air between scrolling content (cards, rows) and the bar.
    static constexpr int barClearance = 10;

    // Sets `area` up to scroll a new stack and returns the stack's layout,
    // its items `spacing` apart.
    static QVBoxLayout* install(QScrollArea& area, int spacing, Qt::ScrollBarPolicy horizontal);
};

} // namespace Corvale
