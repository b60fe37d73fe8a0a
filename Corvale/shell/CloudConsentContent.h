#pragma once

#include <QString>

namespace Corvale {

// The texts of the cloud-consent sheet. The lead text depends on whether
// the cloud review runs through the Corvale backend.
class CloudConsentContent {
public:
    CloudConsentContent() = delete;

    static QString title();
    static QString leadText(bool backendMode);
    static QString filterCaution();
    static QString retentionNote();
    static QString confirmationLabel();
    static QString legalButtonTitle();
    static QString localOnlyTitle();
    static QString allowCloudTitle();
    static QString closingNote();

    // "允许云端分析" can be pressed only with the confirmation ticked.
    static bool isAllowCloudEnabled(bool confirmed) noexcept { return confirmed; }
};

} // namespace Corvale
