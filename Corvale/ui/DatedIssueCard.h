#pragma once

#include "Corvale/library-ui/SearchResult.h"

#include <QByteArray>
#include <QWidget>

class QLabel;

namespace Corvale {

class AppCoordinator;
class ReviewIssueCard;

// One card of the library's favourites or search list: the date and time
// its review's workday began (the locale's medium date and short time), and
// under it the review's practice card for the issue, tied to that review.
class DatedIssueCard final : public QWidget {
    Q_OBJECT

public:
    DatedIssueCard(AppCoordinator& coordinator, SearchResult result, bool allowsReplacement, int spacing,
        QWidget* parent = nullptr);

    const SearchResult& result() const noexcept { return result_; }
    QLabel* dateLabel() const noexcept { return date_; }
    ReviewIssueCard* card() const noexcept { return card_; }

    // The list key of `result`: its review and its issue.
    static QByteArray key(const SearchResult& result);

    // The date line's text for the moment.
    static QString dateText(Platform::json::Date workdayStartedAt);

private:
    const SearchResult result_;
    QLabel* date_ = nullptr;
    ReviewIssueCard* card_ = nullptr;
};

} // namespace Corvale
