#pragma once

#include "Corvale/coordinator/ReviewLibraryPage.h"

namespace Corvale {

// When a user sent to the account page by a required sign-in goes back to
// the workday page. Has no instances.
class LoginNavigationPolicy {
public:
    LoginNavigationPolicy() = delete;

    // True exactly when the user was sent away for sign-in (`afterLogin`), is
    // still on the account page, and is signed in with the main interface and
    // the local data open to them. A user who opened the account page
    // themselves, or moved on, stays where they are.
    static bool shouldOpenWorkday(
        bool afterLogin, const ReviewLibraryPage& currentPage, bool signedIn, bool accountReady, bool localDataReady);
};

} // namespace Corvale
