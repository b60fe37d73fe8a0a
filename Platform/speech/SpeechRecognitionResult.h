#pragma once

#include <string>

namespace Platform::speech {

// One recogniser result on the run's audio timeline, which starts at 0 with
// the first sample analysed. Times are in seconds; `text` is UTF-8 and may
// carry surrounding white space. A provisional result (isFinal false) is
// replaced by a later result of the same stretch.
struct SpeechRecognitionResult {
    std::string text;
    double startSeconds = 0;
    double durationSeconds = 0;
    bool isFinal = false;
};

} // namespace Platform::speech
