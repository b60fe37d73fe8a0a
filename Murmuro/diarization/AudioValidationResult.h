#pragma once

#include <string>
#include <vector>

namespace Murmuro {

// What AudioValidation found in a stretch of audio: valid exactly when no
// issue was found; the issues in the order the checks ran.
struct AudioValidationResult {
    bool isValid = false;
    float durationSeconds = 0;
    std::vector<std::string> issues;

    bool operator==(const AudioValidationResult&) const = default;
};

} // namespace Murmuro
