#pragma once

#include "Platform/json/Json.h"

#include <QString>

#include <optional>

namespace Corvale {

// The signed-in account as the backend describes it (answer of "/v1/me").
// Absent flags stay absent: the account model decides what absence means.
struct BackendIdentity {
    QString userID;
    std::optional<QString> email;
    // Raw value of the backend environment kind the answer came from.
    QString environment;
    std::optional<bool> accountDeletionAvailable = std::nullopt;
    std::optional<bool> reviewSyncAvailable = std::nullopt;

    // Strict: a missing, null or mistyped required key fails the record.
    static BackendIdentity fromJson(const Platform::json::Json& json);
};

} // namespace Corvale
