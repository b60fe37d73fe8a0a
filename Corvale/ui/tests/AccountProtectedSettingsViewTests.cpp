/*
 * Tests for the account-protected settings view and the settings window that hosts it, run in the
 * shell test environment. Each test sets fields on the fake account model or the ownership status
 * and emits the account's changed signal, then checks which content the view puts on screen: the
 * sign-in check, the sign-in gate, the ownership gate or the privacy settings. Presenting the
 * window starts a session restore, which the tests hold open with a task gate and then release or
 * cut off by closing the window. Other tests check that a confirmed restore hides the window
 * before the main window comes forward, and that a sign-in gate removes every open alert and sheet
 * unanswered.
 */
#include "Corvale/ui/settings/AccountProtectedSettingsView.h"

#include "Corvale/shell/AccountProtectedSettingsModel.h"
#include "Corvale/shell/MainWindowHandle.h"
#include "Corvale/storage/ConsentStore.h"
#include "Corvale/testing/ShellHarness.h"
#include "Corvale/ui/account/BackendAccountView.h"
#include "Corvale/ui/account/LocalDataOwnershipGateView.h"
#include "Corvale/ui/account/SignInCheckView.h"
#include "Corvale/ui/privacy/CloudConsentView.h"
#include "Corvale/ui/privacy/LegalNoticeView.h"
#include "Corvale/ui/settings/PrivacySettingsView.h"
#include "Corvale/ui/settings/SettingsAlertBox.h"
#include "Corvale/ui/settings/SettingsWindow.h"

#include <QCheckBox>
#include <QLayout>
#include <QPushButton>

#include <gtest/gtest.h>

namespace account_protected_settings_view_tests {

using Corvale::AccountProtectedSettingsView;
using Corvale::FakeAccountModel;
using Corvale::LocalDataAccessStatus;
using Corvale::SettingsWindow;
using Corvale::testing::settle;

// Adds nothing of its own; inheriting the shell environment gives the tests direct access to
// `account`, `env`, `coordinator` and `services()`.
class AccountProtectedSettingsViewTest : public ::testing::Test, protected Corvale::shell_testing::ShellEnvironment { };

TEST_F(AccountProtectedSettingsViewTest, ShowsTheGateItsModelChoosesInA680By760Frame)
{
    // The frame size is checked right after construction, before any model change has been
    // emitted.
    AccountProtectedSettingsView view(services());
    EXPECT_EQ(view.size(), QSize(680, 760));

    account.checkingSession = true;
    // The test emits `changed()` after each batch of field changes, so the view reads all of them
    // at once.
    Q_EMIT account.changed();
    EXPECT_EQ(view.currentContent(), view.signInCheck());
    EXPECT_NE(qobject_cast<Corvale::SignInCheckView*>(view.signInCheck()), nullptr);

    account.checkingSession = false;
    account.loginRequired = true;
    // Ownership is already allowed here, so the sign-in gate can only win by precedence over it.
    env.ownership.setStatus(LocalDataAccessStatus::allowed);
    Q_EMIT account.changed();
    EXPECT_EQ(view.currentContent(), view.signInGate()) << "a required sign-in comes before an allowed ownership";
    EXPECT_NE(view.signInGate()->findChild<Corvale::BackendAccountView*>(), nullptr);
    // Inner margins of 28 on every side, as laid out by the sign-in gate itself.
    EXPECT_EQ(view.signInGate()->layout()->contentsMargins(), QMargins(28, 28, 28, 28));

    account.loginRequired = false;
    env.ownership.setStatus(LocalDataAccessStatus::differentAccount);
    Q_EMIT account.changed();
    EXPECT_EQ(view.currentContent(), view.ownershipGate());
    EXPECT_NE(qobject_cast<Corvale::LocalDataOwnershipGateView*>(view.ownershipGate()), nullptr);

    // No `changed()` is emitted here: the ownership status change alone moves the view to the
    // settings, as the next check shows.
    env.ownership.setStatus(LocalDataAccessStatus::allowed);
    EXPECT_EQ(view.currentContent(), view.settings());
}

// A signed-in account whose operation runs while the ownership reads
// unavailable keeps the sign-in check on screen, so nothing but the
// restore's refresh decides the ownership meanwhile; with no owner recorded,
// that refresh makes the data the account's.
class AccountProtectedSettingsOpeningTest : public AccountProtectedSettingsViewTest {
protected:
    // Every test in this fixture starts signed in as "user-1", so the restore has a session to
    // confirm.
    void SetUp() override { signIn(QStringLiteral("user-1")); }

    // Called before `present()`, so the window opens on the sign-in check with the ownership
    // undecided.
    void holdUndecided()
    {
        account.operationRunning = true;
        env.ownership.setStatus(LocalDataAccessStatus::unavailable);
        Q_EMIT account.changed();
    }
};

TEST_F(AccountProtectedSettingsOpeningTest, OpeningTheWindowRestoresTheSessionThenDecidesTheOwnership)
{
    SettingsWindow window(services(), [] {});
    // The gate holds the restore until `release()`, so the test can look at the state while the
    // restore is still running.
    Corvale::testing::TaskGate restore;
    account.restoreGate = &restore;
    holdUndecided();
    window.present();
    settle();
    EXPECT_EQ(window.size(), QSize(680, 760));
    EXPECT_EQ(account.restoresStarted, 1);
    EXPECT_EQ(window.content().currentContent(), window.content().signInCheck());
    // While the restore is held, nothing else has moved the ownership away from unavailable.
    EXPECT_EQ(env.ownership.status(), LocalDataAccessStatus::unavailable);
    restore.release();
    settle();
    EXPECT_EQ(env.ownership.status(), LocalDataAccessStatus::allowed);
    // The ownership is already decided, but the view leaves the sign-in check only after the
    // running operation ends and `changed()` is emitted.
    account.operationRunning = false;
    Q_EMIT account.changed();
    EXPECT_EQ(window.content().currentContent(), window.content().settings());

    // Opened again, it restores again.
    window.close();
    window.present();
    settle();
    // The count goes from 1 to 2, so each `present()` starts its own restore.
    EXPECT_EQ(account.restoresStarted, 2);
}

TEST_F(AccountProtectedSettingsOpeningTest, ClosingTheWindowCallsOffTheRestoresRefresh)
{
    SettingsWindow window(services(), [] {});
    Corvale::testing::TaskGate restore;
    account.restoreGate = &restore;
    holdUndecided();
    window.present();
    settle();
    // Closing happens before the release, so the refresh that would follow the restore never runs.
    window.close();
    restore.release();
    settle();
    EXPECT_EQ(env.ownership.status(), LocalDataAccessStatus::unavailable);
}

// The main window as the settings see it: it counts when it was brought
// forward and whether the settings were still open then.
class RecordingMainWindow final : public Corvale::MainWindowHandle {
public:
    // Keeps a reference to the settings window, so that window must outlive this object; the test
    // declares it first.
    explicit RecordingMainWindow(const QWidget& settings)
        : settings_(settings)
    {
    }

    void bringToFront() override
    {
        ++broughtForward;
        // Visibility is sampled at the moment of the call, which lets the test check that the
        // window closed first.
        settingsOpenWhenBrought = settings_.isVisible();
    }

    int broughtForward = 0;
    // Starts true, so the later `EXPECT_FALSE` passes only if `bringToFront` ran while the
    // settings were hidden.
    bool settingsOpenWhenBrought = true;

private:
    const QWidget& settings_;
};

TEST_F(AccountProtectedSettingsViewTest, ARestoreClosesTheWindowThenBringsTheAttachedMainWindowForward)
{
    SettingsWindow window(services(), [] {});
    RecordingMainWindow mainWindow(window);
    window.attachMainWindow(&mainWindow);
    window.present();
    settle();
    Corvale::PrivacySettingsView* settings = window.content().settings();
    settings->restoreButton()->click();
    // The restore button only opens a confirmation alert; the restore waits for its confirm
    // button.
    ASSERT_NE(settings->resetAlert(), nullptr);
    settings->resetAlert()->confirmButton()->click();
    // Polled with `eventually`, because the main window is brought forward after the restore runs
    // and not within the click.
    ASSERT_TRUE(Corvale::testing::eventually([&] { return mainWindow.broughtForward == 1; }));
    EXPECT_FALSE(mainWindow.settingsOpenWhenBrought);
    EXPECT_FALSE(window.isVisible());
}

// The alerts and sheets are windows of their own: a sign-in gate that
// replaces the settings takes them away unanswered, so nothing can be
// revoked, restored, deleted or allowed from behind it.
TEST_F(AccountProtectedSettingsViewTest, AGateThatReplacesTheSettingsWithdrawsTheirAlertsAndSheets)
{
    // Attested first, so a revocation would be visible later as a missing attestation.
    env.attest();
    SettingsWindow window(services(), [] {});
    window.present();
    settle();
    Corvale::PrivacySettingsView* settings = window.content().settings();
    ASSERT_EQ(window.content().currentContent(), settings);
    // Each entry pairs the control that opens an alert or sheet with a getter that returns it
    // while open and null once withdrawn.
    const std::vector<std::pair<QAbstractButton*, std::function<QWidget*()>>> openers {
        { settings->revokeConsentButton(), [&]() -> QWidget* { return settings->revocationAlert(); } },
        { settings->restoreButton(), [&]() -> QWidget* { return settings->resetAlert(); } },
        { settings->deleteAllButton(), [&]() -> QWidget* { return settings->deletionAlert(); } },
        { settings->cloudSwitch(), [&]() -> QWidget* { return settings->cloudConsentSheet(); } },
        { settings->privacyDetailsButton(), [&]() -> QWidget* { return settings->privacyDetailsSheet(); } },
    };
    for (const auto& [button, opened] : openers) {
        // The button text is taken before the click so that each failure message names the opener
        // that failed.
        const std::string name = button->text().toStdString();
        button->click();
        ASSERT_NE(opened(), nullptr) << name;
        account.loginRequired = true;
        Q_EMIT account.changed();
        ASSERT_EQ(window.content().currentContent(), window.content().signInGate()) << name;
        EXPECT_EQ(opened(), nullptr) << name;
        account.loginRequired = false;
        Q_EMIT account.changed();
        // Lets the settings come back fully before the next opener is clicked.
        settle();
        ASSERT_EQ(window.content().currentContent(), settings) << name;
    }
    // After all five rounds, none of the withdrawn alerts or sheets has taken effect: no deletion
    // target, no settings message, the attestation still in place and no cloud choice.
    EXPECT_EQ(settings->deletionTarget(), std::nullopt);
    EXPECT_EQ(coordinator->settingsMessage(), std::nullopt) << "nothing restored or deleted";
    EXPECT_TRUE(env.stores.consent.hasCurrentAttestation()) << "nothing revoked";
    EXPECT_EQ(env.stores.consent.cloudChoice(), std::nullopt);
}

} // namespace account_protected_settings_view_tests
