#pragma once

#include "Corvale/model/SpeechTurn.h"
#include "Corvale/storage/PersistedSessionStage.h"
#include "Platform/Uuid.h"
#include "Platform/json/Json.h"

#include <set>
#include <utility>
#include <vector>

namespace Corvale {

// The checkpoint of one workday session as sealed into its session file: the
// speech turns so far, the stage reached and the turns excluded from review.
// An immutable value. The initializer stores its arguments unchanged; only
// decoding drops excluded ids that match no turn.
//
// Files of earlier versions lack "stage" (read as completed, so they are never
// offered for recovery) and "excludedTurnIDs" (read as none).
class PersistedWorkdaySession {
public:
    using Date = Platform::json::Date;

    PersistedWorkdaySession(Platform::Uuid id, Date startedAt, Date finishedAt, std::vector<SpeechTurn> turns,
        PersistedSessionStage stage, std::set<Platform::Uuid> excludedTurnIDs)
        : id_(id)
        , startedAt_(startedAt)
        , finishedAt_(finishedAt)
        , turns_(std::move(turns))
        , stage_(stage)
        , excludedTurnIDs_(std::move(excludedTurnIDs))
    {
    }

    const Platform::Uuid& id() const noexcept { return id_; }
    Date startedAt() const noexcept { return startedAt_; }
    // When this checkpoint was taken; the 7-day purge measures from it.
    Date finishedAt() const noexcept { return finishedAt_; }
    const std::vector<SpeechTurn>& turns() const noexcept { return turns_; }
    PersistedSessionStage stage() const noexcept { return stage_; }
    const std::set<Platform::Uuid>& excludedTurnIDs() const noexcept { return excludedTurnIDs_; }

    // All six keys, always; no excluded ids is an empty array.
    Platform::json::Json toJson() const;
    static PersistedWorkdaySession fromJson(const Platform::json::Json& object);

    bool operator==(const PersistedWorkdaySession&) const = default;

private:
    Platform::Uuid id_;
    Date startedAt_;
    Date finishedAt_;
    std::vector<SpeechTurn> turns_;
    PersistedSessionStage stage_;
    std::set<Platform::Uuid> excludedTurnIDs_;
};

} // namespace Corvale
