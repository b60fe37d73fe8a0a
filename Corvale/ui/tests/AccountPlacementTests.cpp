/*
 * Builds the full content view over the harness services and checks where it places the sign-in
 * gate, the account page and the backend review recovery card. The gate test requires login while
 * signed out and checks that the account view under the current gate is a centred gate no wider
 * than 620. The route test signs in and opens the account library page. The card test attaches a
 * cloud review model whose journal and task both report running, then steps the workday state to
 * see when the card shows.
 */
#include "Corvale/shell/ContentViewModel.h"
#include "Corvale/ui/account/BackendAccountView.h"
#include "Corvale/ui/review/BackendReviewRecoveryView.h"
#include "Corvale/ui/shell/ContentView.h"
#include "Corvale/ui/shell/MainInterface.h"
#include "Corvale/ui/tests/AccountScreensHarness.h"

#include <gtest/gtest.h>

namespace Corvale {
namespace {

using testing::eventually;
using testing::settle;
using ui_testing::AccountScreens;

// Where the main window puts the account page, the sign-in gate and the
// recovery card.
class AccountPlacementTest : public ::testing::Test, protected AccountScreens {
protected:
    void make()
    {
        view = std::make_unique<ContentView>(services(), [] {});
        view->resize(900, 640);
        view->show();
        settle();
    }

    std::unique_ptr<ContentView> view;
};

TEST_F(AccountPlacementTest, TheSignInGateIsTheAccountPageAsGate)
{
    checkSignedOut();
    account.loginRequired = true;
    make();
    auto* gate = view->currentGate()->findChild<BackendAccountView*>();
    ASSERT_NE(gate, nullptr);
    EXPECT_TRUE(gate->isVisible());
    EXPECT_TRUE(gate->loginGate());
    EXPECT_LE(gate->width(), 620);
    EXPECT_TRUE(gate->signInForm()->isVisible());
    // Centred: as much room on either side.
    const QRect frame = view->currentGate()->rect();
    // The left and right gaps may differ by up to 2 pixels.
    EXPECT_NEAR(gate->geometry().left() - frame.left(), frame.right() - gate->geometry().right(), 2);
}

TEST_F(AccountPlacementTest, TheAccountRouteShowsTheAccountPage)
{
    signInToBackend();
    CoordinatorState::setWorkdayState(*coordinator, WorkdayState::ready);
    CoordinatorState::setLibraryPage(*coordinator, ReviewLibraryPage::account());
    make();
    ASSERT_EQ(view->currentGate(), &view->mainInterface());
    auto* page = qobject_cast<BackendAccountView*>(view->mainInterface().page());
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->loginGate());
    EXPECT_TRUE(page->summaryCard()->isVisible());
    EXPECT_FALSE(view->mainInterface().recoveryCard()->isVisible()) << "the card stands on the workday page only";
}

TEST_F(AccountPlacementTest, TheRecoveryCardStandsAboveTheWorkdayPageOutsideSetupAndFinishing)
{
    auto journals = std::make_shared<ui_testing::MemoryReviewJournals>();
    journals->stored["user_1"] = ui_testing::openReviewJournal(env.clock, QStringLiteral("running"));
    backend.script(ui_testing::reviewTaskTarget, ui_testing::reviewTaskAnswer("running"));
    coordinator->setBackendReview(ui_testing::cloudReviewModel(backend, journals, env.clock));
    CoordinatorState::setWorkdayState(*coordinator, WorkdayState::ready);
    make();
    BackendReviewRecoveryView* card = view->mainInterface().recoveryCard();
    ASSERT_TRUE(card->isVisible());
    // The card is visible at once, but its rows appear only after the inspection finds the running
    // journal, so they are awaited.
    ASSERT_TRUE(eventually([&] { return card->rows()->isVisible(); })) << "its inspection found the open review";
    EXPECT_LT(card->geometry().top(), view->mainInterface().page()->geometry().top());

    // The card shows while capturing and completed and hides while finishing; the ready state was
    // checked above.
    for (const auto& [state, shown] : { std::pair { WorkdayState::capturing, true },
             std::pair { WorkdayState::finishing, false }, std::pair { WorkdayState::completed, true } }) {
        CoordinatorState::setWorkdayState(*coordinator, state);
        settle();
        EXPECT_EQ(card->isVisible(), shown) << static_cast<int>(state);
    }
}

} // namespace
} // namespace Corvale
