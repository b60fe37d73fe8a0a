#pragma once

#include "Platform/json/Json.h"

#include <QString>

namespace Corvale {

// The state of an account deletion, answer of both deletion operations. The
// status is checked by the operation that reads it, not here.
struct BackendDeletionStatus {
    QString operationID;
    QString status;

    static BackendDeletionStatus fromJson(const Platform::json::Json& json);
};

} // namespace Corvale
