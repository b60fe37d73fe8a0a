#pragma once

#include "Platform/json/Json.h"

#include <QString>

namespace Corvale {

// The record that an account accepted the backend's terms: which version,
// when, and under which application version. Coded as JSON with the field
// names as keys, all required.
struct AccountTermsReceipt {
    using Date = Platform::json::Date;

    // The terms version a new sign-in accepts. Nothing compares stored
    // receipts with it: a receipt records what was accepted.
    inline static const QString currentVersion = QStringLiteral("2026-10-05");

    QString version;
    Date acceptedAt;
    QString appVersion;

    bool operator==(const AccountTermsReceipt&) const = default;

    Platform::json::Json toJson() const;

    // Throws Platform::json::DecodingError for a missing or mistyped field,
    // and for an acceptance time no clock can hold.
    static AccountTermsReceipt fromJson(const Platform::json::Json& json);
};

} // namespace Corvale
