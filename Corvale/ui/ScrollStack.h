#pragma once

#include <Qt>

class QScrollArea;
class QVBoxLayout;

namespace Corvale {

// The content a page scrolls: one vertical stack without margins, as wide
// as the viewport, in an area without a frame or a background of its own
// whose vertical scroll bar shows as needed.
class ScrollStack {
public:
    ScrollStack() = delete;

    // Sets `area` up to scroll a new stack and returns the stack's layout,
    // its items `spacing` apart.
    static QVBoxLayout* install(QScrollArea& area, int spacing, Qt::ScrollBarPolicy horizontal);
};

} // namespace Corvale
