/*
 * Pure decisions for the main window: whether to return to the workday page after sign-in, and
 * which account, if any, review sync starts for.
 */
#include "Corvale/shell/ContentReadiness.h"

#include "Corvale/shell/LoginNavigationPolicy.h"

namespace Corvale {

ContentReadiness::LoginReturn ContentReadiness::openWorkdayAfterLoginIfReady(
    const LoginReturn& current, bool signedIn, bool accountReady, bool localDataReady)
{
    if (!LoginNavigationPolicy::shouldOpenWorkday(
            current.returnToWorkdayAfterLogin, current.libraryPage, signedIn, accountReady, localDataReady)) {
        return current;
    }
    // Returns a new state instead of changing one, so the caller can compare it with `current`.
    return LoginReturn { false, ReviewLibraryPage::workday() };
}

std::optional<QString> ContentReadiness::startReviewSyncIfReady(const ReviewSyncInputs& inputs)
{
    if (!inputs.accountID || !inputs.localDataReady) {
        return std::nullopt;
    }
    // A staging account with a production review model gets none. A production account gets its ID
    // whatever the review model targets.
    if (inputs.accountIsStaging && !inputs.reviewModelIsStaging) {
        return std::nullopt;
    }
    return inputs.accountID;
}

} // namespace Corvale
