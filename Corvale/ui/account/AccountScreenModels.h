#pragma once

#include "Corvale/shell/ContentViewServices.h"

namespace Corvale {

// The long-lived models the account page, its sign-in form and its deletion
// section read and drive; all owned by the composition root.
struct AccountScreenModels {
    account::BackendAccountModel& account;
    AccountDeletionModel& deletion;
    ReviewSyncModel& reviewSync;
    // Signing out pauses capture first; sync runs with the library; the
    // terms sheet reads the cloud review.
    WorkdaySession& session;
    CaptureController& capture;
    ReviewLibrary& library;
    ReviewOutcomes& outcomes;

    static AccountScreenModels of(const ContentViewServices& services)
    {
        return { services.accountModel, services.accountDeletion, services.reviewSync, services.workday.session,
            services.workday.capture, services.workday.reviewLibrary, services.workday.reviewOutcomes };
    }
};

} // namespace Corvale
