#pragma once

#include "Corvale/model/ProgressMetricKind.h"
#include "Platform/Uuid.h"
#include "Platform/json/Json.h"

#include <QString>

#include <cstdint>

namespace Corvale {

// One short Chinese statement that a tracked rate fell compared with the
// user's recent reviews.
struct ProgressSignal {
    Platform::Uuid id;
    ProgressMetricKind metric = ProgressMetricKind::fillerRate;
    QString title;
    QString detail;
    // The relative fall of the rate in whole percent.
    std::int64_t improvementPercent = 0;

    bool operator==(const ProgressSignal&) const = default;

    // The keys "id", "metric", "title", "detail" and "improvementPercent".
    Platform::json::Json toJson() const;
    // Every key required; fails with Platform::json::DecodingError.
    static ProgressSignal fromJson(const Platform::json::Json& json);
};

} // namespace Corvale
