#pragma once

#include "Corvale/capture/TranscriptUpdate.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace Corvale {

// Regroups the final updates of silence-cut recogniser chunks into final
// updates of whole sentences, about one paragraph each (at least 30 and
// preferably at most 65 pattern words). Each emitted update gets the share of
// its chunk time that its UTF-16 length takes of the text.
//
// A value type: one per recogniser run, used from one task only.
class SentenceTranscriptAssembler {
public:
    SentenceTranscriptAssembler() = default;

    // Takes one update; returns the paragraphs it completes, in timeline
    // order. Provisional updates and blank texts are ignored.
    std::vector<TranscriptUpdate> append(const TranscriptUpdate& update);
    // Returns everything still pending, cut within the turn limits, and
    // leaves the assembler empty.
    std::vector<TranscriptUpdate> finish();

private:
    // Emits the pending text before UTF-16 offset `offset` and keeps the rest
    // pending with the rest of its time.
    std::vector<TranscriptUpdate> consumePrefix(std::int64_t offset);
    void join(const TranscriptUpdate& update, const QString& text, std::vector<TranscriptUpdate>& emitted);
    void cutParagraphs(std::vector<TranscriptUpdate>& emitted);

    // Received but not yet emitted: final, trimmed, non-empty text and a
    // duration of at least 1 ms.
    std::optional<TranscriptUpdate> pending;
};

} // namespace Corvale
