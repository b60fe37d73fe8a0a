/*
 * Decodes the account identity answer. userID and environment are required text and email is
 * optional text. Both availability flags are optional booleans, so an absent key stays nullopt.
 */
#include "Corvale/backend/BackendIdentity.h"

#include "Corvale/backend/BackendWireDecoding.h"

namespace Corvale {

namespace json = Platform::json;

BackendIdentity BackendIdentity::fromJson(const json::Json& object)
{
    return {
        wire::requireText(object, "userID"),
        wire::optionalText(object, "email"),
        wire::requireText(object, "environment"),
        json::optional<bool>(object, "accountDeletionAvailable"),
        json::optional<bool>(object, "reviewSyncAvailable"),
    };
}

} // namespace Corvale
