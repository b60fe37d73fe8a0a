#pragma once

#include "Corvale/shell/ContentViewServices.h"

namespace Corvale {

// The long-lived models the account page, its sign-in form and its deletion
// section read and drive; all owned by the composition root.
struct AccountScreenModels {
    account::BackendAccountModel& account;
    AccountDeletionModel& deletion;
    ReviewSyncModel& reviewSync;
    AppCoordinator& coordinator;

    static AccountScreenModels of(const ContentViewServices& services)
    {
        return { services.accountModel, services.accountDeletion, services.reviewSync, services.coordinator };
    }
};

} // namespace Corvale
