/*
 * Decodes one page of login sessions from the backend. Each session needs an id, its two times and
 * the current flag. The page needs a "sessions" array, and its cursor is optional. The cursor can
 * also be encoded, so it can be sent back to ask for the next page.
 */
#include "Corvale/backend/BackendSessions.h"

#include "Corvale/backend/BackendWireDecoding.h"

namespace Corvale {

namespace json = Platform::json;

BackendSessions::Session BackendSessions::Session::fromJson(const json::Json& object)
{
    return {
        wire::requireText(object, "id"),
        json::require<std::int64_t>(object, "createdAt"),
        json::require<std::int64_t>(object, "expiresAt"),
        json::require<bool>(object, "current"),
    };
}

json::Json BackendSessions::Cursor::toJson() const
{
    // Writes the same two keys that Cursor::fromJson reads, so a decoded cursor goes back
    // unchanged.
    return { { "createdAt", createdAt }, { "id", id.toStdString() } };
}

BackendSessions::Cursor BackendSessions::Cursor::fromJson(const json::Json& object)
{
    return { json::require<std::int64_t>(object, "createdAt"), wire::requireText(object, "id") };
}

BackendSessions BackendSessions::fromJson(const json::Json& object)
{
    BackendSessions page;
    for (const json::Json& session : wire::requireArray(object, "sessions")) {
        page.sessions.push_back(Session::fromJson(session));
    }
    // An absent "next" leaves the cursor empty, which marks the last page.
    if (const json::Json* next = wire::optionalObject(object, "next")) {
        page.next = Cursor::fromJson(*next);
    }
    return page;
}

} // namespace Corvale
