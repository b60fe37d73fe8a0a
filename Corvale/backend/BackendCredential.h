#pragma once

#include "Platform/json/Json.h"

#include <QString>

namespace Corvale {

// A backend session: a bearer token bound to a user ID. Checks nothing
// itself; sign-in decides what it accepts.
struct BackendCredential {
    QString userID;
    QString token;

    bool operator==(const BackendCredential& other) const = default;

    // {"userID": string, "token": string}; both required, others ignored.
    Platform::json::Json toJson() const;
    static BackendCredential fromJson(const Platform::json::Json& json);
};

} // namespace Corvale
