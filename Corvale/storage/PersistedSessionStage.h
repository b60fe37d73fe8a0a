#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Corvale {

// How far a checkpointed workday had got. Stored as its raw value, a JSON
// string.
enum class PersistedSessionStage {
    capturing, // recording or paused
    selectingTurns, // capture ended; the user was choosing turns for review
    completed, // the review had finished
};

std::string rawValue(PersistedSessionStage stage);

// No stage for any text other than the three raw values.
std::optional<PersistedSessionStage> persistedSessionStageFromRawValue(std::string_view rawValue);

} // namespace Corvale
