/*
 * Renders the account screens and the backend review recovery card in states a person would meet,
 * and saves each one as a named screenshot through ScreenshotGallery. ScreenshotGalleryAccount
 * opens a main window on the account page with the coordinator set to ready. It drives the sign-in
 * form, gate, summary and deletion sheet through the AccountScreens harness and its scripted
 * backend, then shoots the window or the sheet after settling. ScreenshotGalleryRecoveryCard
 * attaches a cloud review model over in-memory journals and walks it through its unresolved,
 * checking, rate-limited and status states. It shoots the card in a fixed-width frame above a
 * secondary-colored label.
 */
#include "Corvale/testing/BackendMainReviewModelTestAccess.h"
#include "Corvale/ui/account/AccountDeletionSheet.h"
#include "Corvale/ui/account/AccountDeletionView.h"
#include "Corvale/ui/account/BackendAccountView.h"
#include "Corvale/ui/account/SignInFormView.h"
#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/review/BackendReviewRecoveryView.h"
#include "Corvale/ui/shell/MainWindow.h"
#include "Corvale/ui/tests/AccountScreensHarness.h"
#include "Corvale/ui/tests/ScreenshotGallery.h"
#include "Corvale/testing/CoordinatorState.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace account_gallery_tests {

using Corvale::Look;
using Corvale::ReviewLibraryPage;
using Corvale::WorkdayState;
using Corvale::testing::eventually;
using Corvale::testing::ScreenshotGallery;
using Corvale::testing::settle;
using Corvale::ui_testing::AccountScreens;
using namespace std::chrono_literals;

// Size of every account shot. The recovery frame uses windowWidth minus 220, that is 680 pixels.
constexpr int windowWidth = 900;
constexpr int windowHeight = 640;

// The account screens in the application's look, in a main window as the
// application opens it, over the loopback backend.
class ScreenshotGalleryAccount : public ScreenshotGallery {
protected:
    // Shared by the account page and the unconfigured shell, so both are shot at the same size.
    static std::unique_ptr<Corvale::MainWindow> mainWindow(Corvale::shell_testing::ShellEnvironment& shell)
    {
        return showMainWindow(shell, QSize(windowWidth, windowHeight));
    }

    // The main window on its account page.
    std::unique_ptr<Corvale::MainWindow> accountPage()
    {
        // Both states are set on the coordinator before the window is built, so it opens on the
        // account page.
        Corvale::CoordinatorState::setWorkdayState(*screens.coordinator, WorkdayState::ready);
        Corvale::CoordinatorState::setLibraryPage(*screens.coordinator, ReviewLibraryPage::account());
        return mainWindow(screens);
    }

    // The account page or gate the window shows.
    static Corvale::BackendAccountView& pageIn(QWidget& window)
    {
        // The window may hold more than one account view, for example a gate and a page; only a
        // visible one is returned.
        for (auto* page : window.findChildren<Corvale::BackendAccountView*>()) {
            if (page->isVisible()) {
                return *page;
            }
        }
        // When none is visible, the test is marked failed but continues with the first account
        // view found.
        ADD_FAILURE() << "no account page on screen";
        return *window.findChild<Corvale::BackendAccountView*>();
    }

    AccountScreens screens;
};

TEST_F(ScreenshotGalleryAccount, SignInFormWithAnErrorLine)
{
    screens.checkSignedOut();
    const auto window = accountPage();
    Corvale::SignInFormView* form = pageIn(*window).signInForm();
    // The address lacks a top-level domain, so Return leaves the form showing its email error
    // line.
    QTest::keyClicks(form->emailField(), "wang.lei@example");
    QTest::keyClick(form->emailField(), Qt::Key_Return);
    settle();
    ASSERT_TRUE(form->emailErrorLabel()->isVisible());
    ScreenshotGallery::shoot(*window, QStringLiteral("account-sign-in-error"));
}

TEST_F(ScreenshotGalleryAccount, SignInFormCountingDown)
{
    screens.checkSignedOut();
    const auto window = accountPage();
    Corvale::SignInFormView* form = pageIn(*window).signInForm();
    screens.backend.script(Corvale::ui_testing::requestCodeTarget, AccountScreens::Answer {});
    QTest::keyClicks(form->emailField(), "wang.lei@example.com");
    QTest::keyClick(form->emailField(), Qt::Key_Return);
    // The model's message appears once the code request is answered. Advancing the clock 3 seconds
    // and calling tick() then puts the form part-way into its countdown for the shot.
    ASSERT_TRUE(eventually([&] { return !screens.accountModel.message().isEmpty(); }));
    screens.env.clock.advance(3s);
    form->tick();
    settle();
    ScreenshotGallery::shoot(*window, QStringLiteral("account-sign-in-code-sent"));
}

TEST_F(ScreenshotGalleryAccount, SignInGate)
{
    screens.checkSignedOut();
    // With loginRequired set, the window opens on the sign-in gate, so no library page is set.
    screens.account.loginRequired = true;
    const auto window = mainWindow(screens);
    ScreenshotGallery::shoot(*window, QStringLiteral("account-gate"));

    // A failed request offers the diagnostic export on the gate.
    screens.backend.script(Corvale::ui_testing::requestCodeTarget, AccountScreens::Answer::error(500, "INTERNAL"));
    auto& gate = pageIn(*window);
    QTest::keyClicks(gate.signInForm()->emailField(), "wang.lei@example.com");
    QTest::keyClick(gate.signInForm()->emailField(), Qt::Key_Return);
    // Waits for the failed request to set the model's error before checking for the export button.
    ASSERT_TRUE(eventually([&] { return screens.accountModel.hasError(); }));
    settle();
    ASSERT_TRUE(gate.exportButton()->isVisible());
    ScreenshotGallery::shoot(*window, QStringLiteral("account-gate-error"));
}

TEST_F(ScreenshotGalleryAccount, SignedInSummary)
{
    screens.signInToBackend();
    // Sync is turned on for the signed-in user, so the summary shot includes the sync toggle
    // checked.
    screens.reviewSync.setPreference(true, AccountScreens::userID);
    const auto window = accountPage();
    ASSERT_TRUE(pageIn(*window).summaryCard()->isVisible());
    ScreenshotGallery::shoot(*window, QStringLiteral("account-signed-in"));
}

TEST_F(ScreenshotGalleryAccount, SavedSessionOffline)
{
    // A saved session the backend has not confirmed gives the summary with its offline row.
    screens.keepSavedSessionOffline();
    const auto window = accountPage();
    ScreenshotGallery::shoot(*window, QStringLiteral("account-saved-session-offline"));
}

TEST_F(ScreenshotGalleryAccount, DeletionSheet)
{
    screens.signInToBackend();
    const auto window = accountPage();
    Corvale::AccountDeletionView* deletion = pageIn(*window).deletionView();
    QTest::mouseClick(deletion->button(), Qt::LeftButton);
    Corvale::AccountDeletionSheet* sheet = deletion->sheet();
    ASSERT_NE(sheet, nullptr);
    // The code is typed key by key while the phrase is set directly; either way, submit ends up
    // enabled for the shot.
    QTest::keyClicks(sheet->codeField(), "123456");
    sheet->confirmationField()->setText(QStringLiteral("注销账号"));
    settle();
    // Shoots the sheet itself, not the window behind it.
    ScreenshotGallery::shoot(*sheet, QStringLiteral("account-deletion-sheet"));

    // A failed verification keeps the sheet open with its sentence.
    screens.backend.script(Corvale::ui_testing::signInTarget, AccountScreens::Answer::error(400, "INVALID_OTP"));
    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(
        eventually([&] { return !screens.accountDeletion.busy() && !screens.accountDeletion.message().isEmpty(); }));
    settle();
    ScreenshotGallery::shoot(*sheet, QStringLiteral("account-deletion-sheet-failed"));
    // Dismisses the sheet so the test ends with it closed.
    sheet->reject();
}

TEST_F(ScreenshotGalleryAccount, NoBackend)
{
    // A default ShellEnvironment has no backend configured. Its account model still checks the
    // session, and the shot waits for that check so the unavailable sentence is on screen.
    Corvale::shell_testing::ShellEnvironment unconfigured;
    Corvale::CoordinatorState::setWorkdayState(*unconfigured.coordinator, WorkdayState::ready);
    Corvale::CoordinatorState::setLibraryPage(*unconfigured.coordinator, ReviewLibraryPage::account());
    const auto window = mainWindow(unconfigured);
    ASSERT_TRUE(eventually([&] { return unconfigured.accountModel.hasCheckedSession(); }));
    settle();
    ScreenshotGallery::shoot(*window, QStringLiteral("account-no-backend"));
}

// The recovery card alone, as wide as the workday page's content, with the
// local data closed so that its inspection leaves each state as set.
class ScreenshotGalleryRecoveryCard : public ScreenshotGalleryAccount {
protected:
    // Runs before each test body, so the card that show() builds reads the model attached here.
    ScreenshotGalleryRecoveryCard()
    {
        screens.env.account.mainUIAllowed = false;
        screens.coordinator->setBackendReview(model);
    }

    void show(const QString& name)
    {
        // The frame lives on the stack and owns the layout, card and label, so all of them are
        // destroyed when show returns after the shot.
        QWidget frame;
        frame.setFixedWidth(windowWidth - 220);
        auto* layout = new QVBoxLayout(&frame);
        layout->setContentsMargins(28, 28, 28, 8);
        layout->addWidget(
            new Corvale::BackendReviewRecoveryView(screens.coordinator->reviewOutcomes(), screens.env.clock, &frame));
        // A secondary-colored label below the card marks where the workday page sits.
        auto* page = new QLabel(QStringLiteral("（实时转写页面）"), &frame);
        Look::setForeground(*page, Look::secondaryText());
        layout->addWidget(page);
        frame.show();
        settle();
        ScreenshotGallery::shoot(frame, name);
    }

    // The model shares these journals, so a test changes what inspect() finds by writing to
    // journals->stored and inspecting again.
    std::shared_ptr<Corvale::ui_testing::MemoryReviewJournals> journals
        = std::make_shared<Corvale::ui_testing::MemoryReviewJournals>();
    std::shared_ptr<Corvale::BackendMainReviewModel> model
        = Corvale::ui_testing::cloudReviewModel(screens.backend, journals, screens.env.clock);
};

TEST_F(ScreenshotGalleryRecoveryCard, EachMainState)
{
    // An open journal for user_1 with no status leaves the card unresolved after inspect().
    journals->stored["user_1"] = Corvale::ui_testing::openReviewJournal(screens.env.clock, std::nullopt);
    ASSERT_TRUE(Corvale::runTask(model->inspect()));
    show(QStringLiteral("recovery-card-unresolved"));

    // The review task request stalls, so checkOnceOnOpen stays busy while the checking shot is
    // taken.
    screens.backend.script(Corvale::ui_testing::reviewTaskTarget, AccountScreens::Answer::stalled());
    journals->stored["user_1"] = Corvale::ui_testing::openReviewJournal(screens.env.clock, QStringLiteral("running"));
    ASSERT_TRUE(Corvale::runTask(model->inspect()));
    // The task is kept in checking and run to completion only after the release, when its stalled
    // request can answer.
    auto checking = model->checkOnceOnOpen();
    ASSERT_TRUE(eventually([&] { return model->busy(); }));
    show(QStringLiteral("recovery-card-checking"));
    // A release lets go only what is already held.
    screens.backend.waitForStall();
    screens.backend.release();
    Corvale::runTask(std::move(checking));

    // A 429 with Retry-After 30 on cancel makes retryAfter later than the clock's now, and the
    // rate-limited shot shows that wait.
    screens.backend.script(Corvale::ui_testing::reviewCancelTarget,
        AccountScreens::Answer::error(429, "RATE_LIMITED").withHeader("Retry-After", "30"));
    Corvale::runTask(model->act(Corvale::BackendMainReviewModel::Action::cancel, true));
    ASSERT_GT(model->retryAfter(), screens.env.clock.now());
    show(QStringLiteral("recovery-card-rate-limited"));

    // Clearing the journals and moving the clock one minute, past the 30-second wait, leaves no
    // open review. failSignIn then sets the sign-in failure that the status shot shows.
    journals->stored.clear();
    screens.env.clock.advance(1min);
    ASSERT_TRUE(Corvale::runTask(model->inspect()));
    Corvale::BackendMainReviewModelTestAccess::failSignIn(*model);
    show(QStringLiteral("recovery-card-status"));
}

TEST_F(ScreenshotGalleryRecoveryCard, ResubmissionQuestion)
{
    journals->stored["user_1"] = Corvale::ui_testing::openReviewJournal(screens.env.clock, std::nullopt);
    ASSERT_TRUE(Corvale::runTask(model->inspect()));
    // The card is built on its own here, without the frame, so its confirmation question can be
    // triggered and shot alone.
    Corvale::BackendReviewRecoveryView card(screens.coordinator->reviewOutcomes(), screens.env.clock);
    card.resize(windowWidth - 220, 200);
    card.show();
    settle();
    card.resubmitAction()->trigger();
    QMessageBox* question = card.confirmation();
    ASSERT_NE(question, nullptr);
    ScreenshotGallery::shoot(*question, QStringLiteral("recovery-card-resubmit-question"));
    // Dismisses the question so the test ends with no dialog open.
    question->reject();
}

} // namespace account_gallery_tests
