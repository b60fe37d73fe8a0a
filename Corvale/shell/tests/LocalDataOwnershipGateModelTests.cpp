#include "Corvale/shell/LocalDataOwnershipGateModel.h"

#include "Corvale/storage/SecureSessionStore.h"
#include "Corvale/testing/ShellHarness.h"

#include <gtest/gtest.h>

namespace local_data_ownership_gate_model_tests {

using Corvale::FakeAccountModel;
using Corvale::LocalDataAccessStatus;
using Corvale::LocalDataOwnershipGateModel;
using Corvale::testing::eventually;
using Corvale::testing::settle;
using Button = Corvale::LocalDataOwnershipGateContent::Button;

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The gate over the shell's test environment, its ownership decided from
// the owner file of a private data home.
class LocalDataOwnershipGateModelTest : public ::testing::Test, protected Corvale::shell_testing::ShellEnvironment {
protected:
    std::unique_ptr<LocalDataOwnershipGateModel> gate = std::make_unique<LocalDataOwnershipGateModel>(services());

    // "user-1" signed in on a computer whose data predates ownership.
    void signInBesideUnclaimedData()
    {
        Corvale::coordinator_testing::storeSession(env.clock, 2, Corvale::PersistedSessionStage::capturing);
        signIn(QStringLiteral("user-1"));
        gate->shown();
        settle();
    }

    // "user-1" signed in on a computer that belongs to someone else.
    void signInBesideAnotherAccountsData()
    {
        env.giveLocalDataToAnotherAccount();
        Q_EMIT account.changed();
        gate->shown();
        settle();
    }

    void waitForClear(const std::function<bool()>& done)
    {
        gate->clear();
        ASSERT_TRUE(eventually(done));
        settle();
    }
};

TEST_F(LocalDataOwnershipGateModelTest, ComingOnScreenDecidesTheOwnershipAfresh)
{
    signInBesideUnclaimedData();
    EXPECT_EQ(env.ownership.status(), LocalDataAccessStatus::needsClaim);
    const auto content = gate->content();
    EXPECT_EQ(content.title, text("确认本机资料归属"));
    EXPECT_EQ(content.accountLine, text("当前账号：user-1")) << "no verified e-mail: the account ID";
    EXPECT_EQ(content.buttons, (std::vector<Button> { Button::claim, Button::clear }));
}

TEST_F(LocalDataOwnershipGateModelTest, AClaimGivesTheDataToTheSignedInAccount)
{
    signInBesideUnclaimedData();
    gate->claim();
    settle();
    EXPECT_EQ(env.ownership.status(), LocalDataAccessStatus::allowed);
    EXPECT_EQ(env.sealed.localOwnerAccountID(), QStringLiteral("production_user-1"));
}

// Offline at launch: the saved sign-in names the account but cannot be
// confirmed, and the data from before ownership waits for a claim.
TEST_F(LocalDataOwnershipGateModelTest, AClaimWaitingForTheNetworkOffersARetryThatBringsTheClaim)
{
    Corvale::coordinator_testing::storeSession(env.clock, 2, Corvale::PersistedSessionStage::capturing);
    env.account = FakeAccountModel::signedOut();
    env.account.rememberedAccountID = QStringLiteral("user-1");
    env.account.mainUIAllowed = true;
    gate->shown();
    settle();
    ASSERT_EQ(env.ownership.status(), LocalDataAccessStatus::needsClaim);
    EXPECT_EQ(gate->content().buttons, std::vector<Button> { Button::retry });
    EXPECT_TRUE(gate->content().note);

    // The network is back: the restore confirms the sign-in.
    account.onRestore = [this] { signIn(QStringLiteral("user-1")); };
    gate->retry();
    settle();
    EXPECT_EQ(account.restoresFinished, 1);
    EXPECT_EQ(gate->content().buttons, (std::vector<Button> { Button::claim, Button::clear }));
    EXPECT_FALSE(gate->content().note);
}

TEST_F(LocalDataOwnershipGateModelTest, AFailedClearAsksToRetryUntilAClearSucceeds)
{
    signInBesideAnotherAccountsData();
    ASSERT_EQ(env.ownership.status(), LocalDataAccessStatus::differentAccount);
    // The account was signed out behind the screen's back: the wipe refuses.
    env.account = FakeAccountModel::signedOut();
    waitForClear([&] { return !gate->clearError().isEmpty(); });
    EXPECT_EQ(gate->content().clearError, text("未能清除本机资料，请重试。"));
    EXPECT_EQ(env.sealed.localOwnerAccountID(), QStringLiteral("production_someone-else")) << "nothing was cleared";

    env.account = FakeAccountModel::signedInAs(QStringLiteral("user-1"));
    waitForClear([&] { return env.ownership.status() == LocalDataAccessStatus::allowed; });
    EXPECT_EQ(gate->content().clearError, std::nullopt);
    EXPECT_EQ(env.sealed.localOwnerAccountID(), QStringLiteral("production_user-1"));
}

TEST_F(LocalDataOwnershipGateModelTest, ComingBackOnScreenForgetsAnEarlierFailure)
{
    signInBesideAnotherAccountsData();
    env.account = FakeAccountModel::signedOut();
    waitForClear([&] { return !gate->clearError().isEmpty(); });
    gate->shown();
    EXPECT_TRUE(gate->clearError().isEmpty());
}

TEST_F(LocalDataOwnershipGateModelTest, SwitchingAccountsSignsOutThenDecidesAgain)
{
    signInBesideAnotherAccountsData();
    // By hand, so the decision afterwards shows.
    env.ownership.setStatus(LocalDataAccessStatus::needsClaim);
    gate->switchAccount();
    EXPECT_EQ(env.ownership.status(), LocalDataAccessStatus::needsClaim) << "the sign-out starts on the next turn";
    settle();
    EXPECT_EQ(env.ownership.status(), LocalDataAccessStatus::differentAccount);
}

} // namespace local_data_ownership_gate_model_tests
