#pragma once

#include "Corvale/coordinator/ReviewLibraryPage.h"

#include <QString>

#include <optional>

namespace Corvale {

// The main window's two readiness steps, as functions of what they read, so
// the window only applies their answers. Has no instances.
class ContentReadiness {
public:
    ContentReadiness() = delete;

    // The window state the return after sign-in reads and writes.
    struct LoginReturn {
        bool returnToWorkdayAfterLogin = false;
        ReviewLibraryPage libraryPage;

        bool operator==(const LoginReturn&) const = default;
    };

    // What review sync needs to be started.
    struct ReviewSyncInputs {
        std::optional<QString> accountID = std::nullopt;
        // The ownership model lets the signed-in account use the local data.
        bool localDataReady = false;
        bool accountIsStaging = false;
        bool reviewModelIsStaging = false;
    };

    // The flag cleared and the workday page opened when
    // LoginNavigationPolicy agrees; `current` unchanged otherwise.
    static LoginReturn openWorkdayAfterLoginIfReady(
        const LoginReturn& current, bool signedIn, bool accountReady, bool localDataReady);

    // The account to start review sync for; none when sync must not start.
    // A staging account starts it only while the review model is on staging
    // too, so staging reviews never mix with production ones.
    static std::optional<QString> startReviewSyncIfReady(const ReviewSyncInputs& inputs);
};

} // namespace Corvale
