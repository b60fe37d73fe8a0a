#pragma once

#include "Corvale/capture/TranscriptUpdate.h"
#include "Corvale/model/SpeechTurn.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace Corvale {

// Turns final transcript updates into speech turns on one session-wide
// millisecond axis. Each capture segment (the first start and every resume)
// is a new recogniser run whose times count from 0, so the builder adds the
// running segment's offset from the session start. Over-long turns are cut
// into child turns; short consecutive turns of one segment are joined into
// paragraphs whenever the list is read.
//
// Confined to the GUI thread, like its owner, the coordinator. Nothing here
// fails: input that does not qualify is ignored.
class SpeechTurnBuilder final {
public:
    SpeechTurnBuilder() = default;

    // Empties the builder and opens a session starting at `date`.
    void beginSession(Platform::json::Date date);
    // Opens the next capture segment, starting at `date`. Ignored before a
    // session start.
    void beginSegment(Platform::json::Date date);
    // Adds the turn of a final update, or replaces the turn of an earlier
    // update with the same start (keeping its id).
    void ingest(const TranscriptUpdate& update);
    // The turns in session order, short neighbours of one segment joined. The
    // stored turns are not changed. A read joins only what was stored after
    // the starts the previous read covered (the live transcript reads after
    // every final update); storing at an earlier start joins anew.
    std::vector<SpeechTurn> allTurns() const;
    // Reopens a session at `date` holding `turns` (the list kept so far,
    // already joined). Restored turns never join each other or new speech.
    void restoreSession(Platform::json::Date date, const std::vector<SpeechTurn>& turns);
    // Back to idle: no session, no turns.
    void reset();

private:
    // The joined turns of every stored start up to `lastKey`, as allTurns()
    // last gave them, and the segment the last of them came from.
    struct LastRead {
        std::vector<SpeechTurn> turns;
        std::optional<std::int64_t> lastKey;
        std::optional<std::int64_t> lastSegment;
    };

    void store(std::int64_t startKey, const SpeechTurn& turn, std::int64_t segment);

    // Key: the turn's start in milliseconds from the session start. Value: the
    // turn as split (one turn, or its children in part order); never empty.
    std::map<std::int64_t, std::vector<SpeechTurn>> turnsByStart;
    // Key: the same start. Value: the segment in which it was first seen.
    std::map<std::int64_t, std::int64_t> segmentByStart;
    std::optional<Platform::json::Date> sessionStartedAt;
    std::int64_t activeSegmentOffsetMilliseconds = 0;
    // 0 after a session start, then 1, 2, … for each capture segment.
    // Restored turns take negative numbers, one per turn.
    std::int64_t activeSegmentID = 0;
    mutable LastRead lastRead;
};

} // namespace Corvale
