#pragma once

#include "Corvale/library-ui/SearchResult.h"

#include <QByteArray>
#include <QWidget>

#include <string>

class QLabel;

namespace Corvale {

class PracticeSpeechController;
class ReviewLibrary;
class ReviewIssueCard;

// One card of the library's favourites or search list: the date and time
// its review's workday began, written as on the history page in the zone
// `timeZoneID` (an IANA id), and under it the review's practice card for the
// issue, tied to that review.
class DatedIssueCard final : public QWidget {
    Q_OBJECT

public:
    DatedIssueCard(ReviewLibrary& library, PracticeSpeechController& practiceSpeech, SearchResult result,
        std::string timeZoneID, bool allowsReplacement, int spacing, QWidget* parent = nullptr);

    const SearchResult& result() const noexcept { return result_; }
    const std::string& timeZoneID() const noexcept { return timeZoneID_; }
    QLabel* dateLabel() const noexcept { return date_; }
    ReviewIssueCard* card() const noexcept { return card_; }

    // The list key of `result`: its review and its issue.
    static QByteArray key(const SearchResult& result);

private:
    const SearchResult result_;
    const std::string timeZoneID_;
    QLabel* date_ = nullptr;
    ReviewIssueCard* card_ = nullptr;
};

} // namespace Corvale
