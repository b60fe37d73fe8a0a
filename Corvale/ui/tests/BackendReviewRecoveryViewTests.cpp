/*
 * Tests for the cloud review recovery card, built over a configured `BackendMainReviewModel` of
 * user_1 whose journal lives in `MemoryReviewJournals` and whose requests go to the loopback
 * backend. The fixture installs the model in the coordinator, lets the test write an open review
 * into the journal, and then shows a card that reads the coordinator's review outcomes. Most tests
 * then wait until the journal has been read again and the model is idle. Scripted answers drive
 * the cases: no cloud review, nothing to resolve, open reviews with different task states, a
 * status message, a rate limit counted down on the test clock, a busy check, the continue and stop
 * actions, and a resubmission that has to pass a confirmation and then the cloud consent.
 */
#include "Corvale/testing/BackendMainReviewModelTestAccess.h"
#include "Corvale/ui/kit/ActivityIndicator.h"
#include "Corvale/ui/review/BackendReviewRecoveryView.h"
#include "Corvale/ui/tests/AccountScreensHarness.h"

#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace Corvale {
namespace {

using testing::eventually;
using testing::settle;
using ui_testing::AccountScreens;
using ui_testing::MemoryReviewJournals;
using ui_testing::reviewCancelTarget;
using ui_testing::reviewTaskTarget;
using Action = BackendMainReviewModel::Action;
using namespace std::chrono_literals;

// The message text that every open review in these tests is expected to show.
const QString defaultMessage = QStringLiteral("上次复盘还没有完成，可以继续查看。");

// The card over a configured cloud review model of user_1, whose journal
// the test writes before the card comes on screen.
class RecoveryCardTest : public ::testing::Test, protected AccountScreens {
protected:
    // The model is installed before any card exists, so each card reads its outcomes from the
    // start.
    RecoveryCardTest() { coordinator->setBackendReview(model); }

    void leaveOpenReview(std::optional<QString> taskState)
    {
        // Stored under "user_1", the account named by the model's credentials, so the model finds
        // this journal on its next load.
        journals->stored["user_1"] = ui_testing::openReviewJournal(env.clock, std::move(taskState));
    }

    // The card on screen once its inspection has read the journal.
    BackendReviewRecoveryView& make()
    {
        // The load count is snapshotted so the wait below notices a new read, not one made before
        // the card existed.
        const int loadsBefore = journals->loads;
        card = std::make_unique<BackendReviewRecoveryView>(coordinator->reviewOutcomes(), env.clock);
        card->resize(600, 200);
        card->show();
        // EXPECT rather than ASSERT, because this helper returns a reference and a fatal assertion
        // cannot return one.
        EXPECT_TRUE(eventually([&] { return journals->loads > loadsBefore && !model->busy(); }));
        settle();
        return *card;
    }

    // `isVisible()` is true only when the widget and all its ancestors are shown, so a hidden row
    // container makes this false.
    static bool shows(const QWidget* widget) { return widget->isVisible(); }

    std::shared_ptr<MemoryReviewJournals> journals = std::make_shared<MemoryReviewJournals>();
    // Declared after `journals`, so it is initialized after it; it also uses `backend` and `env`
    // from the base classes.
    std::shared_ptr<BackendMainReviewModel> model = ui_testing::cloudReviewModel(backend, journals, env.clock);
    std::unique_ptr<BackendReviewRecoveryView> card;
};

TEST_F(RecoveryCardTest, WithoutACloudReviewItDrawsNothingAndInspectsNothing)
{
    // A model with no client stands for a cloud review that is not configured.
    coordinator->setBackendReview(
        std::make_shared<BackendMainReviewModel>(nullptr, journals, BackendReviewRunner::Options {}));
    BackendReviewRecoveryView view(coordinator->reviewOutcomes(), env.clock);
    view.show();
    settle();
    EXPECT_FALSE(view.content().drawn);
    EXPECT_FALSE(shows(view.rows()));
    // With nothing drawn, the card takes no height in its layout.
    EXPECT_EQ(view.height(), 0);
    EXPECT_EQ(journals->loads, 0);
}

TEST_F(RecoveryCardTest, NothingToResolveShowsNoRowsButTheInspectionFindsAnOpenReview)
{
    BackendReviewRecoveryView& view = make();
    EXPECT_TRUE(view.content().drawn);
    EXPECT_FALSE(shows(view.rows()));

    // A review the journal holds by the next time the card comes on screen.
    leaveOpenReview(QStringLiteral("running"));
    const int loads = journals->loads;
    view.hide();
    // Hiding and showing again starts a new inspection, which is what picks up the review just
    // written.
    view.show();
    ASSERT_TRUE(eventually([&] { return journals->loads > loads && !model->busy(); }));
    settle();
    EXPECT_TRUE(shows(view.rows()));
    EXPECT_EQ(view.titleLabel()->text(), "上次复盘");
}

TEST_F(RecoveryCardTest, AnOpenReviewOffersToContinueAndTheMenuWhatTheJournalAllows)
{
    // Each case gives the journal's task state and whether the menu should offer stop and
    // resubmit; only a review that was never answered can be resubmitted.
    const struct {
        const char* name;
        std::optional<QString> task;
        bool stop;
        bool resubmit;
    } cases[] = {
        { "never answered", std::nullopt, true, true },
        { "running", QStringLiteral("running"), true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh model, so state from the previous case cannot carry over.
        coordinator->setBackendReview(model = ui_testing::cloudReviewModel(backend, journals, env.clock));
        leaveOpenReview(c.task);
        // The card's own inspection only reads; its check once on opening
        // was done.
        ASSERT_TRUE(runTask(model->inspect()));
        // Set back to true at the end of each iteration, so the next case and the tests that
        // follow start allowed.
        env.account.mainUIAllowed = false;
        BackendReviewRecoveryView view(coordinator->reviewOutcomes(), env.clock);
        view.show();
        settle();
        EXPECT_TRUE(shows(view.rows()));
        EXPECT_EQ(view.titleLabel()->text(), "上次复盘");
        EXPECT_EQ(view.messageLabel()->text(), defaultMessage);
        EXPECT_EQ(view.messageLabel()->textFormat(), Qt::PlainText);
        EXPECT_TRUE(shows(view.continueButton()));
        EXPECT_EQ(view.continueButton()->text(), "继续查看");
        EXPECT_TRUE(view.actionRow()->isEnabled());
        // The more button is shown whenever either menu entry is.
        EXPECT_EQ(shows(view.moreButton()), c.stop || c.resubmit);
        EXPECT_EQ(view.stopAction()->isVisible(), c.stop);
        EXPECT_EQ(view.resubmitAction()->isVisible(), c.resubmit);
        EXPECT_FALSE(shows(view.spinner()));
        env.account.mainUIAllowed = true;
    }
}

TEST_F(RecoveryCardTest, AMessageWithoutAnOpenReviewIsAStatusWithoutButtons)
{
    BackendReviewRecoveryView& view = make();
    // Leaves a message on the model without any open review.
    BackendMainReviewModelTestAccess::failSignIn(*model);
    settle();
    ASSERT_TRUE(shows(view.rows()));
    EXPECT_EQ(view.titleLabel()->text(), "复盘状态");
    EXPECT_EQ(view.messageLabel()->text(), model->message());
    EXPECT_FALSE(shows(view.actionRow()));
}

TEST_F(RecoveryCardTest, ARateLimitKeepsTheActionsDisabledUntilItsEnd)
{
    leaveOpenReview(QStringLiteral("running"));
    // The 429 answer asks the card to wait 30 seconds before its actions come back.
    backend.script(reviewTaskTarget, Answer::error(429, "RATE_LIMITED").withHeader("Retry-After", "30"));
    BackendReviewRecoveryView& view = make();
    ASSERT_TRUE(shows(view.actionRow()));
    EXPECT_FALSE(view.actionRow()->isEnabled());
    EXPECT_TRUE(view.refreshTimer()->isActive());
    // The timer ticks once a second, while the wait itself is measured on `env.clock`.
    EXPECT_EQ(view.refreshTimer()->interval(), 1000);

    // 29 of the 30 seconds have passed, so the row stays disabled; one more second reaches 30, and
    // the next call to `tick()` enables it.
    env.clock.advance(29s);
    view.tick();
    EXPECT_FALSE(view.actionRow()->isEnabled());
    env.clock.advance(1s);
    view.tick();
    EXPECT_TRUE(view.actionRow()->isEnabled()) << "the next tick after the wait enables the row";
}

TEST_F(RecoveryCardTest, WhileBusyTheSpinnerShowsAndTheActionsAreDisabled)
{
    leaveOpenReview(QStringLiteral("running"));
    ASSERT_TRUE(runTask(model->inspect()));
    // A stalled answer holds the task check, so the model stays busy while the card is built.
    backend.script(reviewTaskTarget, Answer::stalled(ui_testing::reviewTaskAnswer("running")));
    // The check task is kept so it can be run to completion once the answer has been released.
    auto checking = model->checkOnceOnOpen();
    ASSERT_TRUE(eventually([&] { return model->busy(); }));
    BackendReviewRecoveryView view(coordinator->reviewOutcomes(), env.clock);
    view.show();
    settle();
    EXPECT_TRUE(shows(view.spinner()));
    EXPECT_FALSE(view.actionRow()->isEnabled());
    // A release lets go only what is already held.
    backend.waitForStall();
    backend.release();
    runTask(std::move(checking));
    settle();
    EXPECT_FALSE(shows(view.spinner()));
}

TEST_F(RecoveryCardTest, ContinueAndStopGoToTheCoordinator)
{
    leaveOpenReview(QStringLiteral("running"));
    backend.script(reviewTaskTarget, ui_testing::reviewTaskAnswer("running"));
    BackendReviewRecoveryView& view = make();
    // Counts the task checks made during `make()`, so the continue button's own check can be told
    // apart from them.
    const std::size_t checks = sent(reviewTaskTarget);

    // A fresh running answer for the check that the continue button starts.
    backend.script(reviewTaskTarget, ui_testing::reviewTaskAnswer("running"));
    QTest::mouseClick(view.continueButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return sent(reviewTaskTarget) > checks; }));
    ASSERT_TRUE(eventually([&] { return !model->busy(); }));

    // Both the cancel request and the following task read answer cancelled.
    backend.script(reviewCancelTarget, ui_testing::reviewTaskAnswer("cancelled"));
    backend.script(reviewTaskTarget, ui_testing::reviewTaskAnswer("cancelled"));
    view.stopAction()->trigger();
    ASSERT_TRUE(eventually([&] { return sent(reviewCancelTarget) == 1; }));
    ASSERT_TRUE(eventually([&] { return !model->busy(); }));
}

TEST_F(RecoveryCardTest, ResubmittingTakesTheMenuEntryAndTheConfirmation)
{
    leaveOpenReview(std::nullopt);
    // Cloud analysis is off, so a confirmed resubmission has to ask for consent before anything is
    // sent.
    CoordinatorState::setCloudAnalysisAllowed(*coordinator, false);
    BackendReviewRecoveryView& view = make();
    // The request count before any resubmission; it must not change by the end of the test.
    const std::size_t before = backend.requests().size();

    ASSERT_TRUE(view.resubmitAction()->isVisible());
    view.resubmitAction()->trigger();
    QMessageBox* question = view.confirmation();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), "重新提交上次的内容？");
    EXPECT_EQ(question->informativeText(), "将发送上次选中的脱敏文字，不使用后来修改的内容。");
    settle();
    EXPECT_FALSE(coordinator->showingCloudConsent()) << "the menu entry alone sends nothing";

    // Escape dismisses the confirmation without confirming it.
    QTest::keyClick(question, Qt::Key_Escape);
    settle();
    EXPECT_EQ(view.confirmation(), nullptr);
    EXPECT_FALSE(coordinator->showingCloudConsent()) << "cancelling sends nothing";

    view.resubmitAction()->trigger();
    question = view.confirmation();
    ASSERT_NE(question, nullptr);
    QAbstractButton* confirm = nullptr;
    // The confirm button is found by its text among the message box's buttons.
    for (QAbstractButton* button : question->buttons()) {
        if (button->text() == "确认提交") {
            confirm = button;
        }
    }
    ASSERT_NE(confirm, nullptr);
    QTest::mouseClick(confirm, Qt::LeftButton);
    settle();
    EXPECT_EQ(view.confirmation(), nullptr);
    EXPECT_TRUE(coordinator->showingCloudConsent()) << "a retry without cloud consent asks for it first";
    // The retry stopped at the consent sheet, so no request reached the backend.
    EXPECT_EQ(backend.requests().size(), before);
}

} // namespace
} // namespace Corvale
