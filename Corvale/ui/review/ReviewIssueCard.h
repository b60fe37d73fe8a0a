#pragma once

#include "Corvale/model/CoachingIssue.h"
#include "Corvale/model/IssueFeedback.h"
#include "Corvale/review-ui/ReviewIssueCardContent.h"
#include "Corvale/ui/kit/CardFrame.h"
#include "Platform/Uuid.h"

#include <QString>

#include <optional>
#include <vector>

class QAction;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace Corvale {

class CapsuleLabel;
class PracticeAudioRegistration;
class PracticeSpeechController;
class ReviewLibrary;
class SpeakerButton;
class ViewportPresence;

// The practice card of one coaching issue, in three pages: the problem with
// the user's own words, the practice sentences, and the user's wording
// beside the better one. Every English sentence has a speaker button. The
// card pages with its buttons or a horizontal swipe anywhere on it (also
// over selectable text), favourites the issue when it belongs to a saved
// review, and, when `allowsReplacement`, offers "不适合我" with two
// reasons. While it intersects the visible part of the scroll area it sits
// in, its sentences stay pinned in the speech cache for the practice voice
// and are synthesised ahead of use.
//
// It owns no data: the favourite and the dismissal are the library's,
// and the list that shows the card drops it when the library drops the
// issue. `archiveID` is the saved review the issue belongs to, none for the
// current review that is not saved yet; `progressLabel` a short note on the
// issue's history under the title, none to show no note.
class ReviewIssueCard final : public CardFrame {
    Q_OBJECT

public:
    ReviewIssueCard(ReviewLibrary& library, PracticeSpeechController& practiceSpeech, CoachingIssue issue,
        std::optional<Platform::Uuid> archiveID, bool allowsReplacement, std::optional<QString> progressLabel,
        QWidget* parent = nullptr);
    ~ReviewIssueCard() override;

    const CoachingIssue& issue() const noexcept { return issue_; }
    const std::optional<Platform::Uuid>& archiveID() const noexcept { return archiveID_; }
    bool allowsReplacement() const noexcept { return allowsReplacement_; }
    const std::optional<QString>& progressLabel() const noexcept { return progressLabel_; }
    void setAllowsReplacement(bool allowsReplacement);
    void setProgressLabel(std::optional<QString> progressLabel);

    // 0, 1 or 2; any other value is held within that range.
    int page() const noexcept { return page_; }
    void setPage(int page);

    // Hands the issue to the library's dismissal for its review (on the
    // next turn of the event loop).
    void dismiss(IssueFeedback reason);

    const ReviewIssueCardContent& content() const noexcept { return content_; }
    PracticeAudioRegistration& audio() const noexcept { return *audio_; }
    ViewportPresence& presence() const noexcept { return *presence_; }

    // The parts, for the page's tests.
    QLabel* titleLabel() const noexcept { return title_; }
    // Hidden without a progress label.
    CapsuleLabel* progressChip() const noexcept { return progressChip_; }
    CapsuleLabel* pageChip() const noexcept { return pageChip_; }
    // Null without an archive.
    QToolButton* favouriteButton() const noexcept { return favourite_; }
    QToolButton* previousButton() const noexcept { return previous_; }
    QLabel* pageCounter() const noexcept { return counter_; }
    QToolButton* nextButton() const noexcept { return next_; }
    // Hidden unless replacement is allowed.
    QPushButton* replacementButton() const noexcept { return replacement_; }
    QList<QAction*> replacementActions() const;
    QWidget* pageView(int page) const;
    // The speaker buttons of one page, in the page's order.
    std::vector<SpeakerButton*> speakerButtons(int page) const;

    static constexpr int padding = 16;
    static constexpr int spacing = 10;

private:
    void makeHeader(QVBoxLayout& layout);
    QWidget* makeProblemPage();
    QWidget* makePracticePage();
    QWidget* makeComparisonPage();
    void renderHeader();
    void renderPage();
    void toggleHighlight();
    bool isHighlighted() const;

    ReviewLibrary& library_;
    PracticeSpeechController& practiceSpeech_;
    const CoachingIssue issue_;
    const std::optional<Platform::Uuid> archiveID_;
    bool allowsReplacement_;
    std::optional<QString> progressLabel_;
    int page_ = 0;
    ReviewIssueCardContent content_;
    PracticeAudioRegistration* audio_ = nullptr;
    ViewportPresence* presence_ = nullptr;

    QLabel* title_ = nullptr;
    CapsuleLabel* progressChip_ = nullptr;
    CapsuleLabel* pageChip_ = nullptr;
    QToolButton* favourite_ = nullptr;
    QToolButton* previous_ = nullptr;
    QLabel* counter_ = nullptr;
    QToolButton* next_ = nullptr;
    QPushButton* replacement_ = nullptr;
    std::vector<QWidget*> pages_;
};

} // namespace Corvale
