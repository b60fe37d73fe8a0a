/*
 * Tests of the button that starts a workday over. SetUp launches a paused workday with three
 * turns, persists it so a sealed session exists, and puts the button on a window of its own. A
 * click opens a window-modal confirmation held by the button. The tests answer it by button text
 * and then check the workday state, the active session id, the builder's turns, the sealed store
 * and the event log. In these tests only the destructive answer given while paused discards the
 * session.
 */
#include "Corvale/storage/SecureSessionStore.h"
#include "Corvale/testing/CoordinatorHarness.h"
#include "Corvale/testing/EventLoopTurns.h"
#include "Corvale/ui/review/StartFreshSessionButton.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace start_fresh_session_button_tests {

using Corvale::AppCoordinator;
using Corvale::AppCoordinatorTestAccess;
using Corvale::StartFreshSessionButton;
using Corvale::WorkdayState;
using Corvale::coordinator_testing::CoordinatorEnvironment;

// A workday with a checkpointed session of three turns, in `state`, and the
// button on a window of its own.
class StartFreshSessionButtonTest : public ::testing::Test {
protected:
    CoordinatorEnvironment environment;
    std::unique_ptr<AppCoordinator> coordinator;
    Platform::Uuid sessionID;
    QWidget window;
    StartFreshSessionButton* button = nullptr;

    void SetUp() override
    {
        // The 3 is the number of turns in the workday's session.
        coordinator = Corvale::coordinator_testing::launchPausedWorkday(environment, 3);
        // Persisting first leaves a sealed copy of the session, which the tests later look for to
        // tell whether it was deleted.
        Corvale::runTask(coordinator->persistForLifecycleChange());
        sessionID = *AppCoordinatorTestAccess::activeSessionID(*coordinator);
        ASSERT_TRUE(environment.sealed.session(sessionID).has_value());
        // The window owns the button and deletes it.
        button = new StartFreshSessionButton(coordinator->session(), &window);
        window.show();
    }

    QMessageBox* openConfirmation()
    {
        QTest::mouseClick(button, Qt::LeftButton);
        QMessageBox* box = button->confirmation();
        EXPECT_NE(box, nullptr);
        return box;
    }

    // Answers are found by their visible text. A missing answer records a failure and returns null
    // instead of ending the test.
    static QAbstractButton* answer(QMessageBox* box, const char* title)
    {
        for (QAbstractButton* candidate : box->buttons()) {
            if (candidate->text() == QString::fromUtf8(title)) {
                return candidate;
            }
        }
        ADD_FAILURE() << "no answer " << title;
        return nullptr;
    }

    // Untouched means the same state, the same session id, three turns, the sealed copy still
    // present, and no new_session_ready event.
    void expectSessionUntouched(WorkdayState state)
    {
        EXPECT_EQ(coordinator->workdayState(), state);
        EXPECT_EQ(AppCoordinatorTestAccess::activeSessionID(*coordinator), sessionID);
        EXPECT_EQ(AppCoordinatorTestAccess::builderTurns(*coordinator).size(), 3u);
        EXPECT_TRUE(environment.sealed.session(sessionID).has_value());
        EXPECT_FALSE(environment.coordinatorEvents().contains(QStringLiteral("new_session_ready")));
    }
};

TEST_F(StartFreshSessionButtonTest, AsksInAWindowModalAlert)
{
    EXPECT_EQ(button->text(), QStringLiteral("重新开始"));
    EXPECT_TRUE(button->styleSheet().isEmpty());
    QMessageBox* box = openConfirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text(), QStringLiteral("清空当前内容并重新开始？"));
    EXPECT_EQ(box->informativeText(),
        QStringLiteral("这会清除当前尚未完成复盘的转写内容。已经生成的练习卡片和收藏仍会保留在“历史复盘”中。"));
    const QList<QAbstractButton*> buttons = box->buttons();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(box->buttonRole(answer(box, "清空并重新开始")), QMessageBox::DestructiveRole);
    EXPECT_EQ(box->buttonRole(answer(box, "取消")), QMessageBox::RejectRole);
    EXPECT_EQ(box->escapeButton(), answer(box, "取消"));
    // A second click brings the same alert forward.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(button->confirmation(), box);
}

TEST_F(StartFreshSessionButtonTest, CancellingLeavesTheWorkdayAsItWas)
{
    // A gate that replaces the page hides the button under the alert.
    enum class Dismissal { cancelButton, escape, closeButton, buttonHidden };
    for (const Dismissal dismissal :
        { Dismissal::cancelButton, Dismissal::escape, Dismissal::closeButton, Dismissal::buttonHidden }) {
        SCOPED_TRACE(static_cast<int>(dismissal));
        QMessageBox* box = openConfirmation();
        ASSERT_NE(box, nullptr);
        // Each way of closing must drop the alert, including the button being hidden under it.
        switch (dismissal) {
        case Dismissal::cancelButton:
            QTest::mouseClick(answer(box, "取消"), Qt::LeftButton);
            break;
        case Dismissal::escape:
            QTest::keyClick(box, Qt::Key_Escape);
            break;
        case Dismissal::closeButton:
            box->close();
            break;
        case Dismissal::buttonHidden:
            button->hide();
            break;
        }
        // Queued work runs first, so any deferred clean-up of the alert has happened before the
        // checks.
        Corvale::testing::runQueuedWork();
        EXPECT_EQ(button->confirmation(), nullptr);
        expectSessionUntouched(WorkdayState::paused);
        // The button is shown again for the next iteration.
        button->show();
    }
}

TEST_F(StartFreshSessionButtonTest, StartingOverWhilePausedDiscardsTheSession)
{
    QMessageBox* box = openConfirmation();
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(answer(box, "清空并重新开始"), Qt::LeftButton);
    // Discarding finishes asynchronously, so the test waits on the workday-state signal until the
    // state is ready.
    Corvale::testing::waitUntil(&coordinator->session(), &Corvale::WorkdaySession::workdayStateChanged,
        [this] { return coordinator->workdayState() == WorkdayState::ready; });

    EXPECT_EQ(AppCoordinatorTestAccess::activeSessionID(*coordinator), std::nullopt);
    EXPECT_TRUE(AppCoordinatorTestAccess::builderTurns(*coordinator).empty());
    EXPECT_FALSE(environment.sealed.session(sessionID).has_value());
    EXPECT_EQ(button->confirmation(), nullptr);
}

TEST_F(StartFreshSessionButtonTest, StartingOverWhileCapturingOrReadyChangesNothing)
{
    for (const WorkdayState state : { WorkdayState::capturing, WorkdayState::ready }) {
        SCOPED_TRACE(static_cast<int>(state));
        // The state is set directly, and the destructive answer must then change nothing.
        Corvale::CoordinatorState::setWorkdayState(*coordinator, state);
        QMessageBox* box = openConfirmation();
        ASSERT_NE(box, nullptr);
        QTest::mouseClick(answer(box, "清空并重新开始"), Qt::LeftButton);
        Corvale::testing::runQueuedWork();
        expectSessionUntouched(state);
    }
}

} // namespace start_fresh_session_button_tests
