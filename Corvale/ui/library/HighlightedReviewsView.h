#pragma once

#include "Platform/LocalCalendar.h"

#include <QWidget>

#include <functional>
#include <vector>

class QLabel;

namespace Corvale {

class PracticeSpeechController;
class ReviewLibrary;
class DatedIssueCard;
class LazyStackView;

// The favourites page: every practice card the user starred, from every
// saved review, under the date of its review, each without the dismiss
// menu; or the explanation when nothing is starred. It draws
// HighlightedReviewsContent for the library's review history and notice,
// again whenever the history changes, so a card unstarred here or elsewhere
// leaves at once; a new notice only replaces the notice. Cards are made as
// they come near the visible part.
class HighlightedReviewsView final : public QWidget {
    Q_OBJECT

public:
    // The dates in the system's zone.
    HighlightedReviewsView(ReviewLibrary& library, PracticeSpeechController& practiceSpeech, QWidget* parent = nullptr);
    // `calendar` gives the zone the dates are written in, at each drawing.
    HighlightedReviewsView(ReviewLibrary& library, PracticeSpeechController& practiceSpeech,
        std::function<Platform::LocalCalendar()> calendar, QWidget* parent = nullptr);
    ~HighlightedReviewsView() override;

    // The parts, for the page's tests.
    QLabel* titleLabel() const noexcept { return title_; }
    QLabel* noticeLabel() const noexcept { return notice_; }
    QLabel* emptyLabel() const noexcept { return empty_; }
    LazyStackView* list() const noexcept { return list_; }
    // The cards made so far, in list order.
    std::vector<DatedIssueCard*> cards() const;

    static constexpr int stackSpacing = 18;

private:
    void render();
    void renderNotice();

    ReviewLibrary& library_;
    PracticeSpeechController& practiceSpeech_;
    std::function<Platform::LocalCalendar()> calendar_;
    LazyStackView* list_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* notice_ = nullptr;
    QLabel* empty_ = nullptr;
};

} // namespace Corvale
