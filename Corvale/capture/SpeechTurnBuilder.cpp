#include "Corvale/capture/SpeechTurnBuilder.h"

#include "Corvale/capture/TranscriptSegmentation.h"

#include <algorithm>
#include <chrono>

namespace Corvale {

namespace {

using Platform::json::Date;

// Truncated toward zero. Dates are whole clock ticks, so the count is exact
// and a date placed `n` ms after another measures `n` ms back.
std::int64_t millisecondsBetween(Date from, Date to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

Date dateAfter(Date start, std::int64_t milliseconds)
{
    return start + std::chrono::milliseconds(milliseconds);
}

// The longest silence after a turn that still continues its paragraph.
constexpr std::int64_t maximumJoinGapMilliseconds = 5000;

bool joins(const SpeechTurn& last, const SpeechTurn& next)
{
    if (last.splitSource || next.splitSource) {
        return false;
    }
    if (last.wordCount() >= TranscriptSegmentation::minimumParagraphWords) {
        return false;
    }
    const std::int64_t gap = millisecondsBetween(last.startedAt, next.startedAt) - last.durationMilliseconds;
    if (gap < 0 || gap > maximumJoinGapMilliseconds) {
        return false;
    }
    const QString text = last.text + QLatin1Char(' ') + next.text;
    return TranscriptSegmentation::wordCount(text) <= TranscriptSegmentation::preferredParagraphWords
        && !TranscriptSegmentation::needsSplitting(text);
}

SpeechTurn joinedTurn(const SpeechTurn& last, const SpeechTurn& next)
{
    const std::int64_t end = millisecondsBetween(last.startedAt, next.startedAt) + next.durationMilliseconds;
    return SpeechTurn { last.id, last.startedAt, std::max(last.durationMilliseconds, end),
        last.text + QLatin1Char(' ') + next.text, std::nullopt };
}

} // namespace

void SpeechTurnBuilder::beginSession(Date date)
{
    sessionStartedAt = date;
    turnsByStart.clear();
    segmentByStart.clear();
    lastRead = {};
    activeSegmentOffsetMilliseconds = 0;
    activeSegmentID = 0;
}

void SpeechTurnBuilder::beginSegment(Date date)
{
    if (!sessionStartedAt) {
        return;
    }
    activeSegmentOffsetMilliseconds = millisecondsBetween(*sessionStartedAt, date);
    activeSegmentID += 1;
}

void SpeechTurnBuilder::ingest(const TranscriptUpdate& update)
{
    if (!update.isFinal) {
        return;
    }
    const QString text = update.text.trimmed();
    if (text.isEmpty() || !sessionStartedAt) {
        return;
    }
    const std::int64_t startKey = activeSegmentOffsetMilliseconds + update.startMilliseconds;
    const auto existing = turnsByStart.find(startKey);
    const Platform::Uuid id = existing != turnsByStart.end() ? existing->second.front().id : Platform::Uuid::random();
    const SpeechTurn turn { id, dateAfter(*sessionStartedAt, startKey),
        std::max<std::int64_t>(1, update.durationMilliseconds), text, std::nullopt };
    store(startKey, turn, activeSegmentID);
}

std::vector<SpeechTurn> SpeechTurnBuilder::allTurns() const
{
    std::vector<SpeechTurn>& output = lastRead.turns;
    auto next = lastRead.lastKey ? turnsByStart.upper_bound(*lastRead.lastKey) : turnsByStart.begin();
    for (; next != turnsByStart.end(); ++next) {
        const auto& [startKey, turns] = *next;
        const auto found = segmentByStart.find(startKey);
        const std::optional<std::int64_t> segment
            = found != segmentByStart.end() ? std::optional(found->second) : std::nullopt;
        for (const SpeechTurn& turn : turns) {
            if (!output.empty() && segment == lastRead.lastSegment && joins(output.back(), turn)) {
                output.back() = joinedTurn(output.back(), turn);
            } else {
                output.push_back(turn);
                lastRead.lastSegment = segment;
            }
        }
        lastRead.lastKey = startKey;
    }
    return output;
}

void SpeechTurnBuilder::restoreSession(Date date, const std::vector<SpeechTurn>& turns)
{
    sessionStartedAt = date;
    turnsByStart.clear();
    segmentByStart.clear();
    lastRead = {};
    activeSegmentID = 0;

    std::vector<SpeechTurn> ordered = turns;
    std::stable_sort(ordered.begin(), ordered.end(),
        [](const SpeechTurn& a, const SpeechTurn& b) { return a.startedAt < b.startedAt; });
    // The given list was already joined when it was read, and the user may
    // have corrected or excluded turns since. Joining again could merge turns
    // of different capture segments or a shortened turn into its neighbour,
    // taking the absorbed turn's id, and with it its exclusion, out of the
    // list. So each restored turn is a segment of its own; the numbers are
    // negative to stay apart from the live segments, which count up from 1.
    std::int64_t restoredSegment = 0;
    for (const SpeechTurn& turn : ordered) {
        std::int64_t startKey = std::max<std::int64_t>(0, millisecondsBetween(date, turn.startedAt));
        while (turnsByStart.contains(startKey)) {
            ++startKey;
        }
        store(startKey, turn, --restoredSegment);
    }
    activeSegmentOffsetMilliseconds = 0;
}

void SpeechTurnBuilder::reset()
{
    turnsByStart.clear();
    segmentByStart.clear();
    lastRead = {};
    sessionStartedAt.reset();
    activeSegmentOffsetMilliseconds = 0;
    activeSegmentID = 0;
}

void SpeechTurnBuilder::store(std::int64_t startKey, const SpeechTurn& turn, std::int64_t segment)
{
    if (lastRead.lastKey && startKey <= *lastRead.lastKey) {
        lastRead = {};
    }
    turnsByStart[startKey] = TranscriptSegmentation::split(turn);
    segmentByStart.try_emplace(startKey, segment);
}

} // namespace Corvale
