#pragma once

#include "Platform/json/Json.h"

#include <QString>

namespace Corvale {

// One redacted excerpt submitted for a cloud review. Evidence in a review
// result points back to it by `id`.
struct BackendSegment {
    QString id;
    // Exactly as submitted; evidence offsets refer to its normalised form.
    QString text;

    Platform::json::Json toJson() const;
    // Both keys are required; unknown keys are ignored.
    static BackendSegment fromJson(const Platform::json::Json& json);
};

} // namespace Corvale
