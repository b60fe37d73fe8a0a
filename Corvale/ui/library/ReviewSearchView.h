#pragma once

#include "Corvale/library-ui/ReviewSearchIndex.h"
#include "Platform/LocalCalendar.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;

namespace Corvale {

class PracticeSpeechController;
class ReviewLibrary;
class DatedIssueCard;
class LazyStackView;

// The search page: a search field over the texts of every practice card of
// every saved review, dismissed ones included, and the matching cards under
// the dates of their reviews, each with its star and dismiss menu. Its only
// state is the query, empty each time the page is made. It draws
// ReviewSearchContent for the query and the library's review history
// and notice, again at every edit of the field and whenever the history
// changes; the results are found once for each and serve the hint, the count
// line and the list, over the texts of the history folded once
// (ReviewSearchIndex). A new notice only replaces the notice. Cards are made
// as they come near the visible part, so the number of results costs only
// the search itself; a new query shows its results from the top.
class ReviewSearchView final : public QWidget {
    Q_OBJECT

public:
    // The dates in the system's zone.
    ReviewSearchView(ReviewLibrary& library, PracticeSpeechController& practiceSpeech, QWidget* parent = nullptr);
    // `calendar` gives the zone the dates are written in, at each drawing.
    ReviewSearchView(ReviewLibrary& library, PracticeSpeechController& practiceSpeech,
        std::function<Platform::LocalCalendar()> calendar, QWidget* parent = nullptr);
    ~ReviewSearchView() override;

    const QString& query() const noexcept { return query_; }

    // The parts, for the page's tests.
    QLabel* titleLabel() const noexcept { return title_; }
    QLabel* noticeLabel() const noexcept { return notice_; }
    QLineEdit* searchField() const noexcept { return field_; }
    // The hint or the no-match text.
    QLabel* messageLabel() const noexcept { return message_; }
    QLabel* countLabel() const noexcept { return count_; }
    LazyStackView* list() const noexcept { return list_; }
    // The cards made so far, in list order.
    std::vector<DatedIssueCard*> cards() const;

    static constexpr int stackSpacing = 18;
    static constexpr int fieldHeight = 42;
    static constexpr int fieldInset = 12;
    static constexpr int fieldCornerRadius = 9;
    static constexpr qreal fieldFillOpacity = 0.035;
    static constexpr qreal fieldStrokeOpacity = 0.14;

protected:
    void changeEvent(QEvent* event) override;

private:
    QLineEdit* makeField(const QString& placeholder);
    void styleField();
    void setQuery(const QString& query);
    void historyChanged();
    void render();
    void renderNotice();

    ReviewLibrary& library_;
    PracticeSpeechController& practiceSpeech_;
    std::function<Platform::LocalCalendar()> calendar_;
    QString query_;
    // Over the history as the page last drew it; made again after a change.
    std::optional<ReviewSearchIndex> index_;
    LazyStackView* list_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* notice_ = nullptr;
    QLineEdit* field_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* count_ = nullptr;
};

} // namespace Corvale
