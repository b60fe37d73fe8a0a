#pragma once

#include "Corvale/backend/BackendClientError.h"
#include "Corvale/cloud-review/BackendMainReviewModel.h"

#include <exception>

namespace Corvale {

// Reaches the cloud review model's reports without a backend behind it.
struct BackendMainReviewModelTestAccess {
    // As when a cloud-review call found the sign-in gone.
    static void failSignIn(BackendMainReviewModel& model)
    {
        model.report(std::make_exception_ptr(BackendClientError(BackendClientError::Kind::signInRequired)));
    }

    // As when a cloud-review call starts or ends.
    static void setBusy(BackendMainReviewModel& model, bool busy) { model.setBusy(busy); }
};

} // namespace Corvale
