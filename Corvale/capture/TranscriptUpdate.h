#pragma once

#include <QString>

#include <cstdint>

namespace Corvale {

// One recogniser result. Times are milliseconds on the timeline of the
// transcription service's current run, which starts at 0 with the first
// audio consumed after each start. `text` is trimmed and never empty. A
// provisional update (isFinal false) is replaced by a later update of the
// same stretch. Never stored: speech turns are what is persisted.
struct TranscriptUpdate {
    std::int64_t startMilliseconds = 0;
    std::int64_t durationMilliseconds = 0;
    QString text;
    bool isFinal = true;
};

} // namespace Corvale
