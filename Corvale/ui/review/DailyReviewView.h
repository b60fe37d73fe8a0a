#pragma once

#include "Corvale/review-ui/DailyReviewContent.h"
#include "Corvale/ui/review/NextFocusSlot.h"
#include "Platform/Uuid.h"

#include <QWidget>

#include <map>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace Corvale {

class PracticeSpeechController;
class ReviewLibrary;
class ReviewRun;
class WorkdaySession;
class LegalTextBlock;
class NextFocusPanel;
class ReviewIssueCard;
class ReviewProgressPanel;

// The review result page, shown while the workday is completed: the header
// with the way back to live transcription and the start-over button, the
// summary line, the notice, and the scrolling list of the progress panel,
// one practice card per visible issue and the next-focus picker; without
// visible issues, the empty state. It draws DailyReviewContent for the
// coordinator's current review, again whenever what it reads changes.
//
// Cards are built as they come near the visible part of the list (within a
// viewport's height below it), in list order, and kept by issue id while
// their issue stays visible, so a card keeps its page; a card whose issue
// now belongs to another saved review is built again on the same page. The
// picker follows the last card once every card is built.
class DailyReviewView final : public QWidget {
    Q_OBJECT

public:
    // The current review of `library`, with the candidate count of `run`; its
    // cards play through `practiceSpeech`, its ways on go to `session`.
    DailyReviewView(WorkdaySession& session, const ReviewRun& run, ReviewLibrary& library,
        PracticeSpeechController& practiceSpeech, QWidget* parent = nullptr);
    ~DailyReviewView() override;

    const DailyReviewContent& content() const noexcept { return content_; }

    // The parts, for the page's tests.
    QWidget* resultView() const noexcept { return result_; }
    QWidget* emptyView() const noexcept { return empty_; }
    QPushButton* resultBackButton() const noexcept { return resultBack_; }
    QPushButton* emptyBackButton() const noexcept { return emptyBack_; }
    LegalTextBlock* summaryText() const noexcept { return summary_; }
    LegalTextBlock* resultNotice() const noexcept { return resultNotice_; }
    QLabel* emptyNotice() const noexcept { return emptyNotice_; }
    QScrollArea* list() const noexcept { return list_; }
    ReviewProgressPanel* progressPanel() const noexcept { return progressPanel_; }
    // Null while there is nothing to choose.
    NextFocusPanel* nextFocusPanel() const noexcept { return nextFocus_.panel(); }
    // The cards built so far, in list order.
    std::vector<ReviewIssueCard*> cards() const;

    static constexpr int resultSpacing = 16;
    static constexpr int listSpacing = 18;
    static constexpr int emptySpacing = 18;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeResult();
    QWidget* makeEmpty();
    void render();
    void renderCards();
    void buildCardsNearViewport();
    bool nextCardIsNear() const;
    void renderNextFocus();
    void continueWorkday();

    WorkdaySession& session_;
    const ReviewRun& run_;
    ReviewLibrary& library_;
    PracticeSpeechController& practiceSpeech_;
    DailyReviewContent content_;

    QWidget* result_ = nullptr;
    QLabel* title_ = nullptr;
    QPushButton* resultBack_ = nullptr;
    LegalTextBlock* summary_ = nullptr;
    LegalTextBlock* resultNotice_ = nullptr;
    QScrollArea* list_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    ReviewProgressPanel* progressPanel_ = nullptr;
    std::map<Platform::Uuid, ReviewIssueCard*> cards_;
    // The page a card showed when it was dropped to be built again.
    std::map<Platform::Uuid, int> carriedPages_;
    NextFocusSlot nextFocus_;

    QWidget* empty_ = nullptr;
    QLabel* emptyTitle_ = nullptr;
    QLabel* emptyExplanation_ = nullptr;
    QLabel* emptyNotice_ = nullptr;
    QPushButton* emptyBack_ = nullptr;
};

} // namespace Corvale
