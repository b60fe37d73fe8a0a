#pragma once

#include <QRectF>

#include <utility>

namespace Corvale {

// The geometry of the processing page's tile field, in points: 25 columns
// of 13-point tiles with 4-point gaps, rows 7 points apart, the whole grid
// padded 5 points and seen through a 431 x 83 window that shows four rows.
// Content coordinates start at the padded grid's top-left corner; the
// offset is how far the content is scrolled up.
class ReviewTileGrid {
public:
    ReviewTileGrid() = delete;

    static constexpr int columns = 25;
    static constexpr double tileSide = 13;
    static constexpr double columnGap = 4;
    static constexpr double rowGap = 7;
    static constexpr double padding = 5;
    static constexpr double viewportWidth = 431;
    static constexpr double viewportHeight = 83;

    // The row of the tile at `index` (0 or more).
    static constexpr int row(int index) noexcept { return index / columns; }
    static int rowCount(qsizetype tileCount) noexcept;
    // The tile's square at scale 1, in content coordinates.
    static QRectF tileRect(int index) noexcept;
    // The padded grid's height: just the padding without tiles.
    static double contentHeight(qsizetype tileCount) noexcept;
    // The furthest the content can be scrolled; 0 while it fits.
    static double maximumOffset(qsizetype tileCount) noexcept;
    // The offset that centres the tile at `index` in the window, as near
    // as the content allows.
    static double centringOffset(int index, qsizetype tileCount) noexcept;
    // The first and one past the last index of the tiles in rows that meet
    // the content's band from `top` to `bottom`.
    static std::pair<int, int> indexRange(double top, double bottom, qsizetype tileCount) noexcept;
};

} // namespace Corvale
