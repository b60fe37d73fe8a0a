/*
 * Tests two pure decisions: when to open the workday page after a sign-in, and whether to start
 * review sync. shouldOpenWorkday opens the page only when every condition holds: the user was sent
 * to sign in, is still on the account page, is signed in, has the main interface ready and has
 * local data ready. openWorkdayAfterLoginIfReady returns either the cleared mark with the workday
 * page or its input unchanged. startReviewSyncIfReady returns the account ID to sync, or nullopt.
 */
#include "Corvale/shell/ContentReadiness.h"
#include "Corvale/shell/LoginNavigationPolicy.h"

#include <gtest/gtest.h>

namespace content_readiness_tests {

using Corvale::ContentReadiness;
using Corvale::LoginNavigationPolicy;
using Corvale::ReviewLibraryPage;

TEST(LoginNavigationPolicyTest, OpensTheWorkdayOnlyForAUserSentToSignInAndLetIn)
{
    // The first row is the only one that opens; each later row turns off exactly one condition, so
    // every condition is shown to be required on its own.
    struct Case {
        const char* name;
        bool afterLogin;
        ReviewLibraryPage page;
        bool signedIn;
        bool accountReady;
        bool localDataReady;
        bool opens;
    };
    const auto account = ReviewLibraryPage::account();
    const Case cases[] = {
        { "sent away, back and let in", true, account, true, true, true, true },
        { "opened the account page themselves", false, account, true, true, true, false },
        { "moved on to history", true, ReviewLibraryPage::history(), true, true, true, false },
        { "already on the workday page", true, ReviewLibraryPage::workday(), true, true, true, false },
        { "not signed in", true, account, false, true, true, false },
        { "main interface not ready", true, account, true, false, true, false },
        { "local data not accessible", true, account, true, true, false, false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LoginNavigationPolicy::shouldOpenWorkday(
                      c.afterLogin, c.page, c.signedIn, c.accountReady, c.localDataReady),
            c.opens)
            << c.name;
    }
}

TEST(ContentReadinessTest, TheReturnAfterSignInClearsItsMarkOnlyWhenItMoves)
{
    // The mark is set and the page is the account page; with all three readiness flags true, the
    // mark is cleared and the page becomes the workday page.
    const ContentReadiness::LoginReturn sent { true, ReviewLibraryPage::account() };
    EXPECT_EQ(ContentReadiness::openWorkdayAfterLoginIfReady(sent, true, true, true),
        (ContentReadiness::LoginReturn { false, ReviewLibraryPage::workday() }));
    // With the last readiness flag false, the input comes back unchanged, so the mark survives for
    // a later attempt.
    EXPECT_EQ(ContentReadiness::openWorkdayAfterLoginIfReady(sent, true, true, false), sent);

    // Once the user has moved on to the progress page, the result equals the input even with every
    // flag true: the page stays and the mark is not cleared.
    const ContentReadiness::LoginReturn movedOn { true, ReviewLibraryPage::progress() };
    EXPECT_EQ(ContentReadiness::openWorkdayAfterLoginIfReady(movedOn, true, true, true), movedOn);
}

TEST(ContentReadinessTest, ReviewSyncStartsOnlyForAnAccessibleAccountOnItsOwnEnvironment)
{
    // One ID serves as both input and expected result, so a started sync must return the very
    // account it was given.
    const std::optional<QString> id = QStringLiteral("user-1");
    struct Case {
        const char* name;
        ContentReadiness::ReviewSyncInputs inputs;
        std::optional<QString> started;
    };
    // Unset fields default to false or nullopt. The staging rows show that staging reviews accept
    // a production account, while a staging account is refused production reviews.
    const Case cases[] = {
        { "production account, production reviews", { .accountID = id, .localDataReady = true }, id },
        { "production account, staging reviews",
            { .accountID = id, .localDataReady = true, .reviewModelIsStaging = true }, id },
        { "staging account, staging reviews",
            { .accountID = id, .localDataReady = true, .accountIsStaging = true, .reviewModelIsStaging = true }, id },
        { "staging account, production reviews", { .accountID = id, .localDataReady = true, .accountIsStaging = true },
            std::nullopt },
        { "nobody signed in", { .localDataReady = true }, std::nullopt },
        { "local data not accessible", { .accountID = id }, std::nullopt },
    };
    for (const auto& [name, inputs, started] : cases) {
        EXPECT_EQ(ContentReadiness::startReviewSyncIfReady(inputs), started) << name;
    }
}

} // namespace content_readiness_tests
