/*
 * Converts session stages to and from their stored JSON strings. Decoding compares the text with
 * each stage's rawValue(), so the two directions cannot disagree, and any other text gives no
 * stage.
 */
#include "Corvale/storage/PersistedSessionStage.h"

namespace Corvale {

std::string rawValue(PersistedSessionStage stage)
{
    switch (stage) {
    case PersistedSessionStage::capturing:
        return "capturing";
    case PersistedSessionStage::selectingTurns:
        return "selectingTurns";
    case PersistedSessionStage::completed:
        return "completed";
    }
    return "completed";
}

std::optional<PersistedSessionStage> persistedSessionStageFromRawValue(std::string_view rawValue)
{
    for (const auto stage :
        { PersistedSessionStage::capturing, PersistedSessionStage::selectingTurns, PersistedSessionStage::completed }) {
        // Qualified to reach the function, since the parameter named rawValue hides it.
        if (Corvale::rawValue(stage) == rawValue) {
            return stage;
        }
    }
    return std::nullopt;
}

} // namespace Corvale
