#pragma once

#include "Corvale/shell/PrivacySetupPoint.h"

#include <QString>

#include <optional>
#include <vector>

namespace Corvale {

// The first-run privacy setup's texts and rules, without widgets. The
// checkbox writes WorkdaySession::workplacePermissionConfirmed, which stores
// nothing; the attestation is written only by completing the setup.
class PrivacySetupModel {
public:
    enum class Effect {
        // Start WorkdaySession::completePrivacySetup() on the GUI thread.
        completePrivacySetup,
        nothing,
    };

    static QString title();
    static QString subtitle();
    // In display order.
    static std::vector<PrivacySetupPoint> points();
    static QString caution();
    // While the day cannot be saved locally (the coordinator's reason, which
    // says why and what to do): the promise of encrypted local text cannot
    // be kept until the user acts.
    static std::optional<QString> localSavingNotice(const std::optional<QString>& localSavingUnavailableReason);
    static QString confirmationLabel();
    static QString legalButtonTitle();
    static QString completeButtonTitle();

    // "完成设置" follows the checkbox, that is the coordinator's flag.
    static bool isCompleteEnabled(bool workplacePermissionConfirmed) noexcept;

    // A click on a disabled "完成设置" must not complete the setup.
    static Effect completeClicked(bool workplacePermissionConfirmed) noexcept;
};

} // namespace Corvale
