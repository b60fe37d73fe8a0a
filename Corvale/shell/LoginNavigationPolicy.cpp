/*
 * Returns to the workday page after a required sign-in only when all five conditions hold
 * together.
 */
#include "Corvale/shell/LoginNavigationPolicy.h"

namespace Corvale {

bool LoginNavigationPolicy::shouldOpenWorkday(
    bool afterLogin, const ReviewLibraryPage& currentPage, bool signedIn, bool accountReady, bool localDataReady)
{
    return afterLogin && currentPage == ReviewLibraryPage::account() && signedIn && accountReady && localDataReady;
}

} // namespace Corvale
