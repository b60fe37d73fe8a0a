#pragma once

#include "Corvale/library-ui/ArchivedReviewContent.h"
#include "Corvale/ui/review/NextFocusSlot.h"
#include "Platform/LocalCalendar.h"
#include "Platform/Uuid.h"

#include <QScrollArea>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace Corvale {

class PracticeSpeechController;
class ReviewLibrary;
class NextFocusPanel;
class ReviewIssueCard;
class ReviewProgressPanel;
class SavedFocusView;

// The saved-review page for one archive id: the way back to the history,
// the notice, and the review's heading, summary line, progress panel,
// practice cards and focus element, or the text that the review is gone.
// It draws ArchivedReviewContent for the library's history, notice and
// next focus, again whenever one of them changes. Cards are kept by issue id
// while their issue stays visible, so a card keeps its page while the
// review around it changes (a star, a dismissal of another card).
//
// Named labels: "notice", "missingText", "heading", "summary", "emptyText";
// the back button is "backButton".
class ArchivedReviewView final : public QScrollArea {
    Q_OBJECT

public:
    // `calendar` gives the zone the heading's date is written in, at each
    // drawing.
    ArchivedReviewView(ReviewLibrary& library, PracticeSpeechController& practiceSpeech, Platform::Uuid archiveID,
        std::function<void()> back,
        std::function<Platform::LocalCalendar()> calendar = &Platform::LocalCalendar::current,
        QWidget* parent = nullptr);
    ~ArchivedReviewView() override;

    const Platform::Uuid& archiveID() const noexcept { return archiveID_; }
    const ArchivedReviewContent& content() const noexcept { return content_; }

    QPushButton* backButton() const noexcept { return back_; }
    // Hidden without a snapshot.
    ReviewProgressPanel* progressPanel() const noexcept { return progressPanel_; }
    // In the page's order.
    std::vector<ReviewIssueCard*> cards() const;
    // Null while the page offers no choice.
    NextFocusPanel* nextFocusPanel() const noexcept { return nextFocus_.panel(); }
    // Hidden unless the review's stored focus shows.
    SavedFocusView* savedFocusView() const noexcept { return savedFocus_; }

    static constexpr int stackSpacing = 18;

private:
    void render();
    void renderFound();
    void renderCards();
    void renderNextFocus();
    void renderSavedFocus();

    ReviewLibrary& library_;
    PracticeSpeechController& practiceSpeech_;
    const Platform::Uuid archiveID_;
    std::function<void()> backAction_;
    std::function<Platform::LocalCalendar()> calendar_;
    ArchivedReviewContent content_;

    QVBoxLayout* stack_ = nullptr;
    QPushButton* back_ = nullptr;
    QLabel* notice_ = nullptr;
    QLabel* missing_ = nullptr;
    QLabel* heading_ = nullptr;
    QLabel* summary_ = nullptr;
    ReviewProgressPanel* progressPanel_ = nullptr;
    QLabel* empty_ = nullptr;
    // Holds the cards only.
    QVBoxLayout* cardList_ = nullptr;
    NextFocusSlot nextFocus_;
    SavedFocusView* savedFocus_ = nullptr;
};

} // namespace Corvale
