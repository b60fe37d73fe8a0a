/*
 * Turns tile indices into squares in content coordinates and back. Heights and offsets bound how
 * far the field scrolls, and a band of content maps to the run of indices whose rows meet it. It
 * is pure arithmetic on the header's constants and holds no state.
 */
#include "Corvale/review-ui/ReviewTileGrid.h"

#include <algorithm>
#include <cmath>

namespace Corvale {

namespace {

// Rows are 20 points apart and columns 17. So tile 27 sits at column 2, row 1, at x 39 and y 25.
constexpr double tileGridRowPitch = ReviewTileGrid::tileSide + ReviewTileGrid::rowGap;
constexpr double tileGridColumnPitch = ReviewTileGrid::tileSide + ReviewTileGrid::columnGap;

} // namespace

int ReviewTileGrid::rowCount(qsizetype tileCount) noexcept
{
    if (tileCount <= 0) {
        return 0;
    }
    // Ceiling division: 26 tiles need (26 + 24) / 25 = 2 rows.
    return static_cast<int>((tileCount + columns - 1) / columns);
}

QRectF ReviewTileGrid::tileRect(int index) noexcept
{
    const int column = index % columns;
    return QRectF(padding + column * tileGridColumnPitch, padding + row(index) * tileGridRowPitch, tileSide, tileSide);
}

double ReviewTileGrid::contentHeight(qsizetype tileCount) noexcept
{
    const int rows = rowCount(tileCount);
    if (rows == 0) {
        return 2 * padding;
    }
    // With 6 rows this is 10 + 78 + 35 = 123, which makes maximumOffset 123 − 83 = 40.
    return 2 * padding + rows * tileSide + (rows - 1) * rowGap;
}

double ReviewTileGrid::maximumOffset(qsizetype tileCount) noexcept
{
    return std::max(0.0, contentHeight(tileCount) - viewportHeight);
}

double ReviewTileGrid::centringOffset(int index, qsizetype tileCount) noexcept
{
    const double centre = tileRect(index).center().y();
    // For tile 60 of 150, the centre is 51.5 and the offset is 51.5 − 41.5 = 10. A tile near the
    // end clamps to the maximum offset instead.
    return std::clamp(centre - viewportHeight / 2, 0.0, maximumOffset(tileCount));
}

std::pair<int, int> ReviewTileGrid::indexRange(double top, double bottom, qsizetype tileCount) noexcept
{
    const int rows = rowCount(tileCount);
    if (rows == 0 || bottom <= top) {
        return { 0, 0 };
    }
    // A row meets the band when its square does: from padding + r * pitch
    // to that plus the tile's side.
    const int firstRow
        = std::clamp(static_cast<int>(std::floor((top - padding - tileSide) / tileGridRowPitch)) + 1, 0, rows);
    // With 150 tiles and the band 30 to 60, firstRow is floor(12 / 20) + 1 = 1 and lastRow is
    // floor(55 / 20) = 2, giving indices 25 to 75. A band inside a gap, such as 19 to 24, gives
    // firstRow 1 past lastRow 0, so no tiles.
    const int lastRow = std::clamp(static_cast<int>(std::floor((bottom - padding) / tileGridRowPitch)), -1, rows - 1);
    if (lastRow < firstRow) {
        return { 0, 0 };
    }
    const int first = firstRow * columns;
    // The last row may be partial, so the end stops at tileCount.
    const int end = static_cast<int>(std::min<qsizetype>(tileCount, static_cast<qsizetype>(lastRow + 1) * columns));
    return { first, end };
}

} // namespace Corvale
