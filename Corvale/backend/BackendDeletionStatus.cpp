/*
 * Decodes an account deletion status from JSON. It reads the operation id and status as required
 * text through the shared wire helpers and leaves the status value unchecked.
 */
#include "Corvale/backend/BackendDeletionStatus.h"

#include "Corvale/backend/BackendWireDecoding.h"

namespace Corvale {

namespace json = Platform::json;

BackendDeletionStatus BackendDeletionStatus::fromJson(const json::Json& object)
{
    return {
        wire::requireText(object, "operationID"),
        wire::requireText(object, "status"),
    };
}

} // namespace Corvale
