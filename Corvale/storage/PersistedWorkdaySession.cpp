/*
 * Encodes a workday checkpoint as a JSON object and decodes it back. fromJson() requires the id,
 * both dates and the turns, collecting turn ids while decoding the turns so that
 * decodeExcludedTurnIDs() keeps only ids of turns present. decodeStage() and
 * decodeExcludedTurnIDs() supply defaults for the keys that earlier files lack.
 */
#include "Corvale/storage/PersistedWorkdaySession.h"

namespace Corvale::persisted_session_coding {
namespace {

using Platform::json::DecodingError;
using Platform::json::Json;

PersistedSessionStage decodeStage(const Json& object)
{
    const auto raw = Platform::json::optional<std::string>(object, "stage");
    if (!raw) {
        // Absent means an earlier file, read as completed so it is never offered for recovery.
        return PersistedSessionStage::completed;
    }
    const auto stage = persistedSessionStageFromRawValue(*raw);
    // Text present but not a known stage is refused as corrupt rather than defaulted.
    if (!stage) {
        throw DecodingError(DecodingError::Kind::dataCorrupted,
            "Cannot initialize PersistedSessionStage from invalid String value " + *raw);
    }
    return *stage;
}

using Platform::json::requireArray;

std::set<Platform::Uuid> decodeExcludedTurnIDs(const Json& object, const std::set<Platform::Uuid>& turnIDs)
{
    std::set<Platform::Uuid> excluded;
    const auto it = object.find("excludedTurnIDs");
    // An absent or null key reads as no exclusions.
    if (it == object.end() || it->is_null()) {
        return excluded;
    }
    // Ids of turns that are not in the file are dropped, not refused.
    for (const auto& element : requireArray(object, "excludedTurnIDs")) {
        const auto id = Platform::json::decode<Platform::Uuid>(element, "excludedTurnIDs");
        // Example: turns A and B with excludedTurnIDs [B, C] decode to {B}.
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
        // Written in the set's sorted order, so encoding the same ids always gives the same array.
        array.push_back(id.uuidString());
    }
    return array;
}

} // namespace
} // namespace Corvale::persisted_session_coding

namespace Corvale {

Platform::json::Json PersistedWorkdaySession::toJson() const
{
    Platform::json::Json turns = Platform::json::Json::array();
    for (const SpeechTurn& turn : turns_) {
        turns.push_back(turn.toJson());
    }
    return Platform::json::Json {
        { "id", id_.uuidString() },
        { "startedAt", Platform::json::encodeDate(startedAt_) },
        { "finishedAt", Platform::json::encodeDate(finishedAt_) },
        { "turns", std::move(turns) },
        { "stage", rawValue(stage_) },
        { "excludedTurnIDs", persisted_session_coding::encodeIDs(excludedTurnIDs_) },
    };
}

PersistedWorkdaySession PersistedWorkdaySession::fromJson(const Platform::json::Json& object)
{
    const auto id = Platform::json::require<Platform::Uuid>(object, "id");
    const auto startedAt = Platform::json::require<Platform::json::Date>(object, "startedAt");
    const auto finishedAt = Platform::json::require<Platform::json::Date>(object, "finishedAt");
    std::vector<SpeechTurn> turns;
    std::set<Platform::Uuid> turnIDs;
    for (const auto& element : persisted_session_coding::requireArray(object, "turns")) {
        turns.push_back(SpeechTurn::fromJson(element));
        // The ids are gathered here so the exclusions decoded below can be checked against them.
        turnIDs.insert(turns.back().id);
    }
    const PersistedSessionStage stage = persisted_session_coding::decodeStage(object);
    auto excluded = persisted_session_coding::decodeExcludedTurnIDs(object, turnIDs);
    return PersistedWorkdaySession(id, startedAt, finishedAt, std::move(turns), stage, std::move(excluded));
}

} // namespace Corvale
