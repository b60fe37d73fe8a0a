#pragma once

#include "Murmuro/shared/TokenTiming.h"

#include <chrono>
#include <string>
#include <vector>

namespace Murmuro {

// What one recognised window of the sliding-window recogniser adds.
struct StreamingTranscriptionUpdate {
    // The text of this window's new tokens only (rescored when boosting
    // applied), not the whole transcript.
    std::string text;
    bool isConfirmed = false;
    float confidence = 0;
    // When the update was built.
    std::chrono::system_clock::time_point timestamp;
    std::vector<int> tokenIds;
    // On the stream's axis: seconds from the first sample received, or from
    // the first one after the last reset.
    std::vector<TokenTiming> tokenTimings;

    // The token text of each timing, in order.
    std::vector<std::string> tokens() const;

    bool operator==(const StreamingTranscriptionUpdate&) const = default;
};

} // namespace Murmuro
