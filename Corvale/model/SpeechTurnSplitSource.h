#pragma once

#include "Platform/Uuid.h"
#include "Platform/json/Json.h"

#include <cstdint>

namespace Corvale {

// Where a child turn was cut from a longer turn. Offsets count UTF-16 units
// of the parent's text; the end is exclusive.
struct SpeechTurnSplitSource {
    Platform::Uuid turnID;
    std::int64_t partIndex = 0;
    // At least 2.
    std::int64_t partCount = 0;
    std::int64_t startUTF16 = 0;
    std::int64_t endUTF16 = 0;

    bool operator==(const SpeechTurnSplitSource&) const = default;

    Platform::json::Json toJson() const;
    static SpeechTurnSplitSource fromJson(const Platform::json::Json& json);
};

} // namespace Corvale
