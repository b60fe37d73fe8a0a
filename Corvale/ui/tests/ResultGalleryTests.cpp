/*
 * Screenshot tests of the result page shown after a completed workday, and of one issue card on
 * each of its pages. galleryIssues builds three coaching issues, which a test saves as review
 * archives in the coordinator's history. completeWorkday then sets the review's labels, publishes
 * the issues as visible cards and only then marks the workday completed. Finally the test shows
 * the main window and shoots it. The card test instead places a single ReviewIssueCard in a plain
 * frame and resizes the frame to its content before each shot.
 */
#include "Corvale/coordinator/AppCoordinator.h"
#include "Corvale/testing/ShellHarness.h"
#include "Corvale/ui/review/DailyReviewView.h"
#include "Corvale/ui/review/ReviewIssueCard.h"
#include "Corvale/ui/shell/MainWindow.h"
#include "Corvale/ui/tests/ResultScreensTestSupport.h"
#include "Corvale/ui/tests/ScreenshotGallery.h"
#include "Corvale/testing/CoordinatorState.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace result_gallery_tests {

using Corvale::AppCoordinator;
using Corvale::CoachingIssue;
using Corvale::IssueType;
using Corvale::ReviewArchive;
using Corvale::ReviewIssueCard;
using Corvale::testing::ScreenshotGallery;
namespace support = Corvale::result_testing;

// Each gallery issue gets a random id, its type's user-facing name as title and a relevance of 80.
// The practice examples are assigned after construction.
CoachingIssue galleryIssue(IssueType type, const char* whatHappened, const char* whyItMatters, const char* better,
    const char* focus, const char* evidence, QStringList examples)
{
    CoachingIssue issue(Platform::Uuid::random(), type, type.userFacingName(), QString::fromUtf8(whatHappened),
        QString::fromUtf8(whyItMatters), QString::fromUtf8(better), QString::fromUtf8(focus),
        QString::fromUtf8(evidence), 80, {});
    issue.practiceExamples = std::move(examples);
    return issue;
}

// Three issues of distinct types (answer structure, confidence hedging, grammar) with three, two
// and one practice examples.
std::vector<CoachingIssue> galleryIssues()
{
    return {
        galleryIssue(IssueType::answerStructure, "你先讲了背景，直到最后才说“ship it on Friday”。",
            "对方在站会上最想知道的是决定本身；结论放在后面，容易被打断。", "We should ship it on Friday.",
            "先用一句话给出结论，再补一个理由。",
            "So basically the tests were flaky last week and then we fixed them, so I think we can ship it on Friday.",
            { QStringLiteral("We should ship it on Friday."),
                QStringLiteral("My recommendation is Friday, because the tests are green now."),
                QStringLiteral("Short answer: Friday. Here is why.") }),
        galleryIssue(IssueType::confidenceHedging, "一句话里连用了“I guess”和“maybe”。",
            "保留语太多会让建议听起来没有把握。", "I recommend we add one more reviewer.", "把保留语换成明确的建议。",
            "I guess maybe we could possibly add another reviewer, if that's okay?",
            { QStringLiteral("I recommend we add one more reviewer."),
                QStringLiteral("Let's add a second reviewer to this change.") }),
        galleryIssue(IssueType::grammar, "“he don't”应为“he doesn't”。", "主谓一致的错误在正式场合比较显眼。",
            "He doesn't have access to the staging server yet.", "第三人称单数用 doesn't。",
            "He don't have the access to staging server yet.",
            { QStringLiteral("He doesn't have access to the staging server yet.") }),
    };
}

// The result page and its cards in the application's look.
class ScreenshotGalleryResultTest : public ScreenshotGallery {
protected:
    Corvale::shell_testing::ShellEnvironment shell;
    // Bound to the shell's coordinator, which is valid because shell is declared, and so built,
    // first.
    AppCoordinator& coordinator = *shell.coordinator;

    // The workday is marked completed last, after the labels, candidate count of 12 and visible
    // cards are in place, so the routed result page finds a finished review.
    void completeWorkday(const std::vector<CoachingIssue>& issues)
    {
        Corvale::CoordinatorState::setReviewSourceLabel(coordinator, QString::fromUtf8("本机初步分析"));
        Corvale::CoordinatorState::setReviewScreeningLabel(coordinator, QString::fromUtf8("本机筛选"));
        Corvale::CoordinatorState::setReviewCandidateCount(coordinator, 12);
        support::showReview(coordinator, issues);
        Corvale::CoordinatorState::setWorkdayState(coordinator, Corvale::WorkdayState::completed);
    }
};

TEST_F(ScreenshotGalleryResultTest, ResultPageWithThreeCards)
{
    const std::vector<CoachingIssue> issues = galleryIssues();
    const auto now = shell.env.clock.now();
    // The current review is dated now, and an earlier one 48 hours back holds only the grammar
    // issue. Both carry the same comparable snapshot, and the history lists them newest first.
    const ReviewArchive current
        = support::savedReview(now, issues, std::chrono::hours(0), support::comparableSnapshot());
    const ReviewArchive earlier
        = support::savedReview(now, { issues[2] }, std::chrono::hours(48), support::comparableSnapshot());
    Corvale::CoordinatorState::setReviewHistory(coordinator, { current, earlier });
    Corvale::CoordinatorState::setCurrentReviewArchiveID(coordinator, current.id());
    // A next focus of confidence hedging is set so the shot shows a chosen focus beside the cards.
    Corvale::CoordinatorState::setNextFocusType(coordinator, IssueType::confidenceHedging);
    completeWorkday(issues);

    const auto window = showMainWindow(shell, QSize(1100, 1250));
    auto* page = window->findChild<Corvale::DailyReviewView*>();
    ASSERT_NE(page, nullptr) << "the completed workday shows the result page";
    ASSERT_EQ(page->cards().size(), 3u);
    // The second card is turned to its second page so the shot shows a card past its first view.
    page->cards()[1]->setPage(1);
    shoot(*window, QStringLiteral("result-page"));
}

TEST_F(ScreenshotGalleryResultTest, ThreeIssuesAtTheWindowsOwnSizes)
{
    const std::vector<CoachingIssue> issues = galleryIssues();
    const ReviewArchive current
        = support::savedReview(shell.env.clock.now(), issues, std::chrono::hours(0), support::comparableSnapshot());
    Corvale::CoordinatorState::setReviewHistory(coordinator, { current });
    Corvale::CoordinatorState::setCurrentReviewArchiveID(coordinator, current.id());
    // The notice is set before the loop, so every size is shot with the same notice in place.
    Corvale::CoordinatorState::setReviewNotice(coordinator, QString::fromUtf8("无法保存复盘卡片变更：磁盘空间不足"));
    completeWorkday(issues);
    for (const QSize size : windowSizes) {
        const auto window = showMainWindow(shell, size);
        shoot(*window, sized(QStringLiteral("result-page"), size));
    }
}

TEST_F(ScreenshotGalleryResultTest, EveryPageOfACard)
{
    const CoachingIssue issue = galleryIssues().front();
    // savedReview's default age of zero dates this review now.
    const ReviewArchive saved = support::savedReview(shell.env.clock.now(), { issue });
    Corvale::CoordinatorState::setReviewHistory(coordinator, { saved });
    QWidget frame;
    frame.setAutoFillBackground(true);
    // A fixed width of 680 with 20-pixel margins leaves the card 640 pixels of content width.
    frame.setFixedWidth(680);
    auto* layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(20, 20, 20, 20);
    // Parented to frame, which owns and deletes it.
    auto* card = new ReviewIssueCard(coordinator.reviewLibrary(), coordinator.practiceSpeech(), issue, saved.id(), true,
        QString::fromUtf8("有所改善"), &frame);
    layout->addWidget(card);
    layout->addStretch(1);
    const char* names[] = { "result-card-problem", "result-card-practice", "result-card-comparison" };
    for (int page = 0; page < 3; ++page) {
        card->setPage(page);
        // The height follows the current page. heightForWidth is used when it gives a positive
        // value; otherwise the size hint's height is used.
        frame.adjustSize();
        frame.resize(frame.width(),
            frame.heightForWidth(frame.width()) > 0 ? frame.heightForWidth(frame.width()) : frame.sizeHint().height());
        shoot(frame, QString::fromLatin1(names[page]));
    }
}

TEST_F(ScreenshotGalleryResultTest, EmptyResult)
{
    Corvale::CoordinatorState::setReviewNotice(coordinator, QString::fromUtf8("云端分析暂时不可用，已改用本机复盘。"));
    // No issues, so the completed workday yields the empty result alongside the fallback notice.
    completeWorkday({});
    const auto window = showMainWindow(shell, QSize(1000, 640));
    ASSERT_NE(window->findChild<Corvale::DailyReviewView*>(), nullptr);
    shoot(*window, QStringLiteral("result-empty"));
}

} // namespace result_gallery_tests
