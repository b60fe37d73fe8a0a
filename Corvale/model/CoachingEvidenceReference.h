#pragma once

#include "Platform/json/Json.h"

#include <QString>

#include <cstdint>

namespace Corvale {

// Where an issue's evidence lies in the text submitted for review. Offsets
// count UTF-16 units of that part's text.
struct CoachingEvidenceReference {
    QString sourceID;
    std::int64_t partIndex = 0;
    std::int64_t start = 0;
    std::int64_t end = 0;
    QString quote;

    bool operator==(const CoachingEvidenceReference&) const = default;

    Platform::json::Json toJson() const;
    // All five keys are required.
    static CoachingEvidenceReference fromJson(const Platform::json::Json& json);
};

} // namespace Corvale
