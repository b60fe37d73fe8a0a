#include "Corvale/storage/PersistedWorkdaySession.h"

namespace Corvale::persisted_session_coding {

using Platform::json::DecodingError;
using Platform::json::Json;

PersistedSessionStage decodeStage(const Json& object)
{
    const auto raw = Platform::json::optional<std::string>(object, "stage");
    if (!raw) {
        return PersistedSessionStage::completed;
    }
    const auto stage = persistedSessionStageFromRawValue(*raw);
    if (!stage) {
        throw DecodingError(DecodingError::Kind::dataCorrupted,
            "Cannot initialize PersistedSessionStage from invalid String value " + *raw);
    }
    return *stage;
}

const Json& requireArray(const Json& object, const std::string& key)
{
    if (!object.is_object()) {
        throw DecodingError(DecodingError::Kind::typeMismatch, "Expected an object around \"" + key + "\"");
    }
    const auto it = object.find(key);
    if (it == object.end()) {
        throw DecodingError(DecodingError::Kind::keyNotFound, "No value associated with key \"" + key + "\"");
    }
    if (it->is_null()) {
        throw DecodingError(DecodingError::Kind::valueNotFound, "Null value for key \"" + key + "\"");
    }
    if (!it->is_array()) {
        throw DecodingError(DecodingError::Kind::typeMismatch, "Expected an array for \"" + key + "\"");
    }
    return *it;
}

std::set<Platform::Uuid> decodeExcludedTurnIDs(const Json& object, const std::set<Platform::Uuid>& turnIDs)
{
    std::set<Platform::Uuid> excluded;
    const auto it = object.find("excludedTurnIDs");
    if (it == object.end() || it->is_null()) {
        return excluded;
    }
    // Ids of turns that are not in the file are dropped, not refused.
    for (const auto& element : requireArray(object, "excludedTurnIDs")) {
        const auto id = Platform::json::decode<Platform::Uuid>(element, "excludedTurnIDs");
        if (turnIDs.contains(id)) {
            excluded.insert(id);
        }
    }
    return excluded;
}

Json encodeIDs(const std::set<Platform::Uuid>& ids)
{
    Json array = Json::array();
    for (const auto& id : ids) {
        array.push_back(id.uuidString());
    }
    return array;
}

} // namespace Corvale::persisted_session_coding
