#pragma once

#include "Platform/json/Json.h"

#include <QString>

namespace Corvale {

// What ties an archived cloud review to the backend task that produced it: an
// imported review is identified on disk by its archive id together with this
// receipt, and a repeated import must find the same receipt.
struct BackendReviewReceipt {
    // The backend environment's base URL as absolute text, not its kind.
    QString environment;
    QString accountID;
    QString taskID;
    // The cloud result's schema version exactly as received.
    QString schemaVersion;
    // 64 lower-case hexadecimal digits: SHA-256 of the result's canonical JSON.
    QString resultDigest;

    bool operator==(const BackendReviewReceipt&) const = default;

    // The five field names as keys.
    Platform::json::Json toJson() const;
    // All five keys required; fails with Platform::json::DecodingError.
    static BackendReviewReceipt fromJson(const Platform::json::Json& object);
};

} // namespace Corvale
