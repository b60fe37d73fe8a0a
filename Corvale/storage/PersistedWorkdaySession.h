#pragma once

#include "Corvale/storage/PersistedSessionStage.h"
#include "Platform/Uuid.h"
#include "Platform/json/Json.h"

#include <concepts>
#include <set>
#include <utility>
#include <vector>

namespace Corvale {

// What a session checkpoint needs of a speech turn: its id and its strict
// JSON coding (decoding throws Platform::json::DecodingError).
template <typename Turn>
concept PersistableSpeechTurn = requires(const Turn& turn, const Platform::json::Json& json) {
    { turn.id } -> std::convertible_to<Platform::Uuid>;
    { turn.toJson() } -> std::convertible_to<Platform::json::Json>;
    { Turn::fromJson(json) } -> std::same_as<Turn>;
};

namespace persisted_session_coding {

PersistedSessionStage decodeStage(const Platform::json::Json& object);
const Platform::json::Json& requireArray(const Platform::json::Json& object, const std::string& key);
std::set<Platform::Uuid> decodeExcludedTurnIDs(const Platform::json::Json& object, const std::set<Platform::Uuid>& turnIDs);
Platform::json::Json encodeIDs(const std::set<Platform::Uuid>& ids);

} // namespace persisted_session_coding

// The checkpoint of one workday session as sealed into its session file: the
// speech turns so far, the stage reached and the turns excluded from review.
// An immutable value. The initializer stores its arguments unchanged; only
// decoding drops excluded ids that match no turn.
//
// Files of earlier versions lack "stage" (read as completed, so they are never
// offered for recovery) and "excludedTurnIDs" (read as none).
template <PersistableSpeechTurn Turn> class BasicPersistedWorkdaySession {
public:
    using Date = Platform::json::Date;

    BasicPersistedWorkdaySession(Platform::Uuid id, Date startedAt, Date finishedAt, std::vector<Turn> turns,
        PersistedSessionStage stage, std::set<Platform::Uuid> excludedTurnIDs)
        : id_(id), startedAt_(startedAt), finishedAt_(finishedAt), turns_(std::move(turns)), stage_(stage),
          excludedTurnIDs_(std::move(excludedTurnIDs))
    {
    }

    const Platform::Uuid& id() const noexcept { return id_; }
    Date startedAt() const noexcept { return startedAt_; }
    // When this checkpoint was taken; the 7-day purge measures from it.
    Date finishedAt() const noexcept { return finishedAt_; }
    const std::vector<Turn>& turns() const noexcept { return turns_; }
    PersistedSessionStage stage() const noexcept { return stage_; }
    const std::set<Platform::Uuid>& excludedTurnIDs() const noexcept { return excludedTurnIDs_; }

    // All six keys, always; no excluded ids is an empty array.
    Platform::json::Json toJson() const
    {
        Platform::json::Json turns = Platform::json::Json::array();
        for (const Turn& turn : turns_) {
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

    static BasicPersistedWorkdaySession fromJson(const Platform::json::Json& object)
    {
        const auto id = Platform::json::require<Platform::Uuid>(object, "id");
        const auto startedAt = Platform::json::require<Date>(object, "startedAt");
        const auto finishedAt = Platform::json::require<Date>(object, "finishedAt");
        std::vector<Turn> turns;
        std::set<Platform::Uuid> turnIDs;
        for (const auto& element : persisted_session_coding::requireArray(object, "turns")) {
            turns.push_back(Turn::fromJson(element));
            turnIDs.insert(turns.back().id);
        }
        const PersistedSessionStage stage = persisted_session_coding::decodeStage(object);
        auto excluded = persisted_session_coding::decodeExcludedTurnIDs(object, turnIDs);
        return BasicPersistedWorkdaySession(id, startedAt, finishedAt, std::move(turns), stage, std::move(excluded));
    }

    bool operator==(const BasicPersistedWorkdaySession&) const = default;

private:
    Platform::Uuid id_;
    Date startedAt_;
    Date finishedAt_;
    std::vector<Turn> turns_;
    PersistedSessionStage stage_;
    std::set<Platform::Uuid> excludedTurnIDs_;
};

} // namespace Corvale
