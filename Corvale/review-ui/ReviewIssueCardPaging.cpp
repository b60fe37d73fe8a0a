/*
 * Turns page numbers and drag offsets into the card's page and its labels. Every function clamps
 * its input to 0...2 first and keeps no state.
 */
#include "Corvale/review-ui/ReviewIssueCardPaging.h"

#include <algorithm>
#include <cmath>

namespace Corvale {

int ReviewIssueCardPaging::clamped(int page)
{
    return std::clamp(page, firstPage, lastPage);
}

int ReviewIssueCardPaging::previous(int page)
{
    // Clamping both before and after the step keeps every result in range: page 7 goes to 1, and
    // page 0 stays at 0.
    return clamped(clamped(page) - 1);
}

int ReviewIssueCardPaging::next(int page)
{
    return clamped(clamped(page) + 1);
}

bool ReviewIssueCardPaging::canGoBack(int page)
{
    return clamped(page) > firstPage;
}

bool ReviewIssueCardPaging::canGoForward(int page)
{
    return clamped(page) < lastPage;
}

int ReviewIssueCardPaging::afterSwipe(int page, double dx, double dy)
{
    // The comparison is negated so that a NaN distance also leaves the page alone. For example, dx
    // = -80 and dy = 50 pass both tests, because 80 > 70 and 80 > 1.4 × 50 = 70, so the card goes
    // to the next page.
    if (!(std::abs(dx) > swipeMinimumHorizontalDistance)) {
        return clamped(page);
    }
    if (!(std::abs(dx) > swipeHorizontalDominance * std::abs(dy))) {
        return clamped(page);
    }
    return dx < 0 ? next(page) : previous(page);
}

QString ReviewIssueCardPaging::name(int page)
{
    switch (clamped(page)) {
    case 0:
        return QString::fromUtf8("问题");
    case 1:
        return QString::fromUtf8("练习");
    default:
        return QString::fromUtf8("对照");
    }
}

NamedColor ReviewIssueCardPaging::color(int page)
{
    switch (clamped(page)) {
    case 0:
        return NamedColor::orange;
    case 1:
        return NamedColor::blue;
    default:
        return NamedColor::teal;
    }
}

QString ReviewIssueCardPaging::counter(int page)
{
    // The page is clamped first, so page 5 reads "3/3".
    return QString::number(clamped(page) + 1) + QStringLiteral("/") + QString::number(pageCount);
}

QString ReviewIssueCardPaging::previousLabel()
{
    return QString::fromUtf8("上一页");
}

QString ReviewIssueCardPaging::nextLabel()
{
    return QString::fromUtf8("下一页");
}

} // namespace Corvale
