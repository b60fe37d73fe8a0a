#pragma once

#include "Corvale/shell/NamedColor.h"

#include <QString>

namespace Corvale {

// The three pages of a practice card (the problem, the practice sentences,
// the comparison) and every way of moving between them: the buttons and
// the horizontal swipe. A page number given to it is held within 0...2
// first, so a chip or counter never reads past the last page. Moves never
// wrap around.
class ReviewIssueCardPaging {
public:
    ReviewIssueCardPaging() = delete;

    static constexpr int pageCount = 3;
    static constexpr int firstPage = 0;
    static constexpr int lastPage = pageCount - 1;

    // A drag counts only once it has gone this far from where it began, in
    // points of the card's own coordinates.
    static constexpr double swipeMinimumDistance = 40;
    // A finished drag turns the page only when it went further than this
    // horizontally…
    static constexpr double swipeMinimumHorizontalDistance = 70;
    // …and its horizontal part is more than this many times its vertical
    // part.
    static constexpr double swipeHorizontalDominance = 1.4;

    static int clamped(int page);

    static int previous(int page);
    static int next(int page);
    static bool canGoBack(int page);
    static bool canGoForward(int page);

    // The page after a drag that ended `dx` and `dy` points from where it
    // began: a swipe to the left shows the next page, to the right the
    // previous one; anything too short or not horizontal enough leaves
    // `page` as it is.
    static int afterSwipe(int page, double dx, double dy);

    // "问题", "练习", "对照".
    static QString name(int page);
    // The colour of the page's name chip: orange, blue, teal.
    static NamedColor color(int page);
    // "1/3", "2/3" or "3/3".
    static QString counter(int page);

    static QString previousLabel();
    static QString nextLabel();
};

} // namespace Corvale
