/*
 * Turns token ids into text by joining their vocabulary entries and turning each word mark into a
 * space, and builds per-token timings either by relabelling timings the caller already has or from
 * encoder frame indices. Timings built from frames sort the tokens by frame and start each one at
 * frame × 0.08 s. Each ends after its known duration or at the next token's start, and never
 * earlier than one frame after its own start.
 */
#include "Murmuro/asr/TokenTextConversion.h"

#include <algorithm>
#include <cstddef>
#include <optional>

namespace Murmuro {

namespace {

const std::string kWordMark = "\u2581";

// Seconds per encoder frame.
constexpr double kFrameDuration = 0.08;
constexpr double kMinimumGap = 0.001;

std::string withSpaces(std::string text)
{
    // Resuming at at + 1 steps past the one-byte space that replaced the three-byte mark.
    for (std::size_t at = text.find(kWordMark); at != std::string::npos; at = text.find(kWordMark, at + 1)) {
        text.replace(at, kWordMark.size(), " ");
    }
    return text;
}

// Spaces and tabs only: a line break the model produced stays.
std::string trimmedOfSpacesAndTabs(const std::string& text)
{
    // Text made only of spaces and tabs becomes empty.
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

struct TokenRecord {
    int tokenId;
    int frame;
    float confidence;
    int duration;
};

std::vector<TokenRecord> sortedRecords(const std::vector<int>& tokenIds, const std::vector<int>& timestamps,
    const std::vector<float>& confidences, const std::vector<int>& durations)
{
    // The shortest list bounds the records, and each list is read only up to that index.
    const std::size_t count = std::min({ tokenIds.size(), timestamps.size(), confidences.size(), durations.size() });
    std::vector<TokenRecord> records;
    records.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        records.push_back({ tokenIds[i], timestamps[i], confidences[i], durations[i] });
    }
    // A stable sort keeps emission order among tokens that share a frame.
    std::stable_sort(
        records.begin(), records.end(), [](const TokenRecord& a, const TokenRecord& b) { return a.frame < b.frame; });
    return records;
}

double endTimeOf(const std::vector<TokenRecord>& records, std::size_t k, bool hasDurations)
{
    const TokenRecord& record = records[k];
    // Example: frame 25 starts at 2.0 s.
    const double start = record.frame * kFrameDuration;
    double end = start + kFrameDuration;
    // A known duration of 3 ends the token at start + 0.24 s; a duration below 1 falls through to
    // the next-token rule.
    if (hasDurations && record.duration >= 1) {
        end = start + std::max(record.duration * kFrameDuration, kFrameDuration);
    } else if (k + 1 < records.size()) {
        // Example: frame 25 followed by frame 30 ends at 2.4 s; followed by another frame 25 it
        // ends at 2.08 s.
        end = std::max(start + kFrameDuration, records[k + 1].frame * kFrameDuration);
    }
    return std::max(end, start + kMinimumGap);
}

std::string timingText(const TokenTextConversion::Vocabulary& vocabulary, int tokenId)
{
    const auto entry = vocabulary.find(tokenId);
    if (entry == vocabulary.end()) {
        return "token_" + std::to_string(tokenId);
    }
    return withSpaces(entry->second);
}

} // namespace

TokenTextConversion::Result TokenTextConversion::convertTokensWithExistingTimings(
    const Vocabulary& vocabulary, const std::vector<int>& tokenIds, const std::vector<TokenTiming>& timings)
{
    Result result;
    std::string joined;
    for (std::size_t i = 0; i < tokenIds.size(); ++i) {
        const auto entry = vocabulary.find(tokenIds[i]);
        // A skipped id still keeps its index, so timings stay matched to ids by position rather
        // than by output count.
        if (entry == vocabulary.end() || entry->second.empty()) {
            continue;
        }
        joined += entry->second;
        // An id with no timing at its index still adds text but gets no timing.
        if (i < timings.size()) {
            const TokenTiming& timing = timings[i];
            result.timings.push_back(
                { withSpaces(entry->second), tokenIds[i], timing.startTime, timing.endTime, timing.confidence });
        }
    }
    // Marks become spaces only after joining, and trimming then removes the space left by a
    // leading word mark.
    result.text = trimmedOfSpacesAndTabs(withSpaces(joined));
    return result;
}

std::vector<TokenTiming> TokenTextConversion::createTokenTimings(const Vocabulary& vocabulary,
    const std::vector<int>& tokenIds, const std::vector<int>& timestamps, const std::vector<float>& confidences,
    const std::vector<int>& tokenDurations)
{
    const std::size_t count = tokenIds.size();
    if (count == 0 || timestamps.size() != count || confidences.size() != count) {
        return {};
    }
    // With no durations, every record gets a duration of 0, so ends come from the next token or
    // one frame.
    const bool hasDurations = !tokenDurations.empty();
    const std::vector<TokenRecord> records
        = sortedRecords(tokenIds, timestamps, confidences, hasDurations ? tokenDurations : std::vector<int>(count, 0));
    std::vector<TokenTiming> timings;
    timings.reserve(records.size());
    for (std::size_t k = 0; k < records.size(); ++k) {
        const TokenRecord& record = records[k];
        const double start = record.frame * kFrameDuration;
        timings.push_back({ timingText(vocabulary, record.tokenId), record.tokenId, start,
            endTimeOf(records, k, hasDurations), record.confidence });
    }
    return timings;
}

} // namespace Murmuro
