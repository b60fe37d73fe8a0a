#pragma once

#include "Platform/json/Json.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace Corvale {

// One page of the account's login sessions. Times are in the backend's own
// unit; the client only passes them on.
struct BackendSessions {
    struct Session {
        QString id;
        std::int64_t createdAt = 0;
        std::int64_t expiresAt = 0;
        // True for the session that made the request.
        bool current = false;

        static Session fromJson(const Platform::json::Json& json);
    };

    // Where the following page starts: the last session already listed.
    struct Cursor {
        std::int64_t createdAt = 0;
        QString id;

        Platform::json::Json toJson() const;
        static Cursor fromJson(const Platform::json::Json& json);
    };

    std::vector<Session> sessions;
    // Absent on the last page.
    std::optional<Cursor> next;

    static BackendSessions fromJson(const Platform::json::Json& json);
};

} // namespace Corvale
