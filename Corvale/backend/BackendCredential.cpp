/*
 * Converts a backend credential to and from a JSON object with userID and token. Decoding requires
 * both as strings, and toJson writes the same two keys.
 */
#include "Corvale/backend/BackendCredential.h"

namespace Corvale {

Platform::json::Json BackendCredential::toJson() const
{
    return Platform::json::Json { { "userID", userID.toStdString() }, { "token", token.toStdString() } };
}

BackendCredential BackendCredential::fromJson(const Platform::json::Json& json)
{
    return BackendCredential {
        QString::fromStdString(Platform::json::require<std::string>(json, "userID")),
        QString::fromStdString(Platform::json::require<std::string>(json, "token")),
    };
}

} // namespace Corvale
