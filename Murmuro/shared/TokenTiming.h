#pragma once

#include "Platform/json/Json.h"

#include <string>

namespace Murmuro {

// One recognised token. Times are seconds from the start of the transcribed
// audio; `token` has every word mark replaced by one space.
struct TokenTiming {
    std::string token;
    int tokenId = 0;
    double startTime = 0;
    double endTime = 0;
    float confidence = 0;

    bool operator==(const TokenTiming&) const = default;

    Platform::json::Json toJson() const;
    // Fails with Platform::json::DecodingError when a key is missing or mistyped.
    static TokenTiming fromJson(const Platform::json::Json& json);
};

} // namespace Murmuro
