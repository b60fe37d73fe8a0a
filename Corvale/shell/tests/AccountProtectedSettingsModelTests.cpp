/*
 * Checks how the Settings window's account-protected model picks its gate, and when it restores
 * the session and decides local-data ownership, over the shell test environment's fakes. Tests
 * drive the fake account by setting its fields and emitting changed, then call settle so queued
 * work runs. A refresh is detected by marking the ownership needsClaim and checking whether the
 * status moved afterwards.
 */
#include "Corvale/shell/AccountProtectedSettingsModel.h"

#include "Corvale/testing/ShellHarness.h"

#include <gtest/gtest.h>

namespace account_protected_settings_model_tests {

using Corvale::AccountProtectedSettingsModel;
using Corvale::FakeAccountModel;
using Corvale::LocalDataAccessStatus;
using Corvale::testing::settle;
using Gate = Corvale::ContentGate::Kind;

// The Settings window's content over the shell's test environment. Without
// a backend the ownership decides allowed; a status the test sets by hand
// shows whether a refresh happened since.
class AccountProtectedSettingsModelTest : public ::testing::Test, protected Corvale::shell_testing::ShellEnvironment {
protected:
    // Built from the environment's services for each test, before any test body runs.
    std::unique_ptr<AccountProtectedSettingsModel> model = std::make_unique<AccountProtectedSettingsModel>(services());

    // Puts the ownership into a state that a refresh without a backend replaces, since such a
    // refresh decides allowed.
    void markUndecided() { env.ownership.setStatus(LocalDataAccessStatus::needsClaim); }
    // Any status other than needsClaim means the ownership was decided again after markUndecided.
    bool refreshedSinceMarked() const { return env.ownership.status() != LocalDataAccessStatus::needsClaim; }
};

TEST_F(AccountProtectedSettingsModelTest, FollowsTheWindowsGateFirstMatchFirst)
{
    struct Case {
        const char* name;
        bool checking;
        bool busy;
        bool loginRequired;
        bool signedIn;
        LocalDataAccessStatus ownership;
        Gate gate;
    };
    // Each case sets every input, so no case depends on the one before. Pairs that differ in one
    // input show which rule matches first; for example, busy and signed in gives signInCheck with
    // unavailable but ownershipGate with needsClaim.
    const Case cases[] = {
        { "a session check, whatever the ownership", true, false, false, true, LocalDataAccessStatus::allowed,
            Gate::signInCheck },
        { "busy and signed in, ownership unavailable", false, true, false, true, LocalDataAccessStatus::unavailable,
            Gate::signInCheck },
        { "busy and signed in, a claim asked for", false, true, false, true, LocalDataAccessStatus::needsClaim,
            Gate::ownershipGate },
        { "sign-in required, even when allowed", false, false, true, false, LocalDataAccessStatus::allowed,
            Gate::signInGate },
        { "another account's data", false, false, false, true, LocalDataAccessStatus::differentAccount,
            Gate::ownershipGate },
        { "signed in and allowed", false, false, false, true, LocalDataAccessStatus::allowed, Gate::content },
    };
    for (const Case& c : cases) {
        account.checkingSession = c.checking;
        account.operationRunning = c.busy;
        account.loginRequired = c.loginRequired;
        env.account = c.signedIn ? FakeAccountModel::signedInAs("user-1") : FakeAccountModel::signedOut();
        env.ownership.setStatus(c.ownership);
        // Emitting changed makes the model reread the fake before its gate is read.
        Q_EMIT account.changed();
        EXPECT_EQ(model->gate(), c.gate) << c.name;
        // Lets any work the emission queued finish before the next case sets its inputs.
        settle();
    }
}

TEST_F(AccountProtectedSettingsModelTest, OpeningRestoresTheSessionThenDecidesTheOwnership)
{
    // The restore stays pending until release, so the test can observe the state between its start
    // and its end.
    Corvale::testing::TaskGate restore;
    account.restoreGate = &restore;
    markUndecided();
    model->shown();
    settle();
    EXPECT_EQ(account.restoresStarted, 1);
    EXPECT_FALSE(refreshedSinceMarked()) << "the ownership waits for the restore";
    restore.release();
    settle();
    EXPECT_TRUE(refreshedSinceMarked());
    EXPECT_EQ(env.ownership.status(), LocalDataAccessStatus::allowed);
}

TEST_F(AccountProtectedSettingsModelTest, OpeningAgainRestoresAgainAndClosingCallsOffTheRefresh)
{
    model->shown();
    settle();
    // Closing between two openings, so the second opening must start a restore of its own.
    model->hidden();
    Corvale::testing::TaskGate restore;
    account.restoreGate = &restore;
    model->shown();
    settle();
    EXPECT_EQ(account.restoresStarted, 2) << "each opening restores, also after the main window did";
    // Marked while the second restore is still held, so only a refresh after it could change the
    // status.
    markUndecided();
    // Closed before the restore ends; the refresh that would follow it must not run.
    model->hidden();
    restore.release();
    settle();
    EXPECT_FALSE(refreshedSinceMarked()) << "a window closed during the restore decides nothing";
}

TEST_F(AccountProtectedSettingsModelTest, AChangeOfAccountDecidesTheOwnershipAgain)
{
    model->shown();
    settle();
    markUndecided();
    // A change signal with no changed input must not refresh.
    Q_EMIT account.changed();
    settle();
    EXPECT_FALSE(refreshedSinceMarked()) << "nothing it follows changed";

    account.rememberedAccountID = QStringLiteral("user-9");
    Q_EMIT account.changed();
    settle();
    EXPECT_TRUE(refreshedSinceMarked()) << "the locally remembered account changed";

    markUndecided();
    // Signing in as the account already remembered locally still counts as a change and refreshes.
    signIn(QStringLiteral("user-9"));
    settle();
    EXPECT_TRUE(refreshedSinceMarked()) << "signed in, the same local account";
}

TEST_F(AccountProtectedSettingsModelTest, MakingItDecidesNothing)
{
    markUndecided();
    // A model that has not been shown leaves the ownership alone, and its gate reflects needsClaim
    // as the ownership gate.
    AccountProtectedSettingsModel another(services());
    settle();
    EXPECT_FALSE(refreshedSinceMarked());
    EXPECT_EQ(another.gate(), Gate::ownershipGate);
}

} // namespace account_protected_settings_model_tests
