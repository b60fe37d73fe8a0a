/*
 * Turns per-chunk probabilities into speech events and segments. processStreamingChunk runs one
 * chunk and advances a hysteresis machine held in VadStreamState: the upper threshold starts
 * speech, and a long enough run below the lower one ends it. Offline, detectSpeechSampleRanges
 * finds chunk-aligned ranges, cutting over-long ones at silences picked by splitPoint, and
 * widenRanges pads them by the speech margin.
 */
#include "Murmuro/streaming/VadManager.h"

#include "Murmuro/streaming/VadSampleArithmetic.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Murmuro {

namespace {

using VadSampleArithmetic::saturatingAdd;
using VadSampleArithmetic::saturatingSubtract;

// `samples` at 16 kHz in seconds, rounded to `decimals` places with halves
// away from zero. A scale the double cannot hold leaves the time unrounded.
double eventTime(std::int64_t samples, int decimals)
{
    // Example: 20000 samples are 1.25 s; with one decimal, 12.5 rounds to 13, giving 1.3.
    const double seconds = static_cast<double>(samples) / VadManager::sampleRate;
    const double scale = std::pow(10.0, decimals);
    const double scaled = seconds * scale;
    // A large `decimals` makes scaled infinite and a very negative one makes scale underflow to
    // zero; both return the raw seconds.
    if (!std::isfinite(scaled) || scale == 0.0) {
        return seconds;
    }
    return std::round(scaled) / scale;
}

const CandidateSilence* longestSilence(const std::vector<const CandidateSilence*>& candidates)
{
    const CandidateSilence* longest = nullptr;
    for (const CandidateSilence* candidate : candidates) {
        if (longest == nullptr || candidate->duration > longest->duration) {
            longest = candidate;
        }
    }
    return longest;
}

// Where an over-long segment is cut: the longest silence quiet enough,
// else the longest (or the latest) of all; none without candidates.
const CandidateSilence* splitPoint(const std::vector<CandidateSilence>& candidates, const VadSegmentationConfig& config)
{
    std::vector<const CandidateSilence*> preferred;
    std::vector<const CandidateSilence*> all;
    for (const CandidateSilence& candidate : candidates) {
        all.push_back(&candidate);
        // Quiet enough means its lowest probability is at or below silenceThresholdForSplit.
        if (candidate.minProbability <= config.silenceThresholdForSplit) {
            preferred.push_back(&candidate);
        }
    }
    if (!preferred.empty()) {
        return longestSilence(preferred);
    }
    if (all.empty()) {
        return nullptr;
    }
    return config.useMaxPossibleSilenceAtMaxSpeech ? longestSilence(all) : all.back();
}

} // namespace

VadStreamResult VadManager::processStreamingChunk(std::span<const float> chunk, const VadStreamState& state,
    const VadSegmentationConfig& config, bool returnSeconds, int timeResolution,
    const Platform::CancellationToken& cancellation)
{
    // The model runs first and `state` is only read, so a throw leaves the caller's state as it
    // was.
    VadResult result = processChunk(chunk, state.modelState, cancellation);
    const auto chunkLength = static_cast<std::int64_t>(chunk.size());
    // Time advances by the chunk's real length, not the padded 4096, and saturates instead of
    // overflowing.
    const std::int64_t chunkEnd = saturatingAdd(state.processedSamples, chunkLength);
    const auto [upper, lower] = config.thresholds(this->config.defaultThreshold);
    const auto counts = config.sampleCounts();
    const float p = result.probability;

    VadStreamResult step { state, std::nullopt, p };
    step.state.modelState = std::move(result.outputState);
    step.state.processedSamples = chunkEnd;
    std::optional<VadStreamEvent> event;
    if (p >= upper) {
        if (!state.triggered) {
            // The start is one speech margin before this chunk's first sample, never below 0; e.g.
            // a chunk starting at 8192 with a margin of 1600 gives 6592.
            event = VadStreamEvent { VadStreamEvent::Kind::speechStart,
                std::max<std::int64_t>(0, saturatingSubtract(state.processedSamples, counts.speechMargin)), {} };
            step.state.triggered = true;
        }
        step.state.tempEndSample.reset();
    } else if (p < lower && state.triggered) {
        // The first quiet chunk sets the pending end to its own end, so silence is counted from
        // there.
        const std::int64_t temporaryEnd = state.tempEndSample.value_or(chunkEnd);
        if (saturatingSubtract(chunkEnd, temporaryEnd) >= counts.minSilence) {
            // Example, minSilence 8192 and margin 1600: a quiet chunk ending at 40960 sets the
            // pending end; at chunkEnd 49152 the end is 40960 + 1600 - 4096 = 38464.
            const std::int64_t end = saturatingSubtract(saturatingAdd(temporaryEnd, counts.speechMargin), chunkLength);
            event = VadStreamEvent { VadStreamEvent::Kind::speechEnd, std::max<std::int64_t>(0, end), {} };
            step.state.triggered = false;
            step.state.tempEndSample.reset();
        } else {
            step.state.tempEndSample = temporaryEnd;
        }
    }
    if (event && returnSeconds) {
        event->time = eventTime(event->sampleIndex, timeResolution);
    }
    step.event = event;
    return step;
}

std::vector<VadSegment> VadManager::segmentSpeech(std::span<const float> samples, const VadSegmentationConfig& config,
    const Platform::CancellationToken& cancellation)
{
    return segmentSpeech(processAudioSamples(samples, cancellation), static_cast<std::int64_t>(samples.size()), config);
}

std::vector<VadSegment> VadManager::segmentSpeech(
    const std::vector<VadResult>& results, std::int64_t totalSamples, const VadSegmentationConfig& config) const
{
    std::vector<VadSegment> segments;
    if (results.empty() || totalSamples < 1) {
        return segments;
    }
    std::vector<float> probabilities;
    probabilities.reserve(results.size());
    for (const VadResult& result : results) {
        probabilities.push_back(result.probability);
    }
    const float upper = config.thresholds(this->config.defaultThreshold).upper;
    for (const auto& [start, end] : detectSpeechSampleRanges(probabilities, totalSamples, upper, config)) {
        // Ranges are clamped to [0, totalSamples] with end never before start, then turned into
        // seconds: 8192..40960 becomes 0.512..2.56 s.
        const std::int64_t clampedStart = std::clamp<std::int64_t>(start, 0, totalSamples);
        const std::int64_t clampedEnd = std::clamp<std::int64_t>(end, clampedStart, totalSamples);
        segments.push_back(VadSegment {
            static_cast<double>(clampedStart) / sampleRate, static_cast<double>(clampedEnd) / sampleRate });
    }
    return segments;
}

std::vector<std::vector<float>> VadManager::segmentSpeechAudio(std::span<const float> samples,
    const VadSegmentationConfig& config, const Platform::CancellationToken& cancellation)
{
    const auto count = static_cast<std::int64_t>(samples.size());
    std::vector<std::vector<float>> pieces;
    for (const VadSegment& segment : segmentSpeech(samples, config, cancellation)) {
        const std::int64_t start = std::clamp<std::int64_t>(segment.startSample(sampleRate), 0, count);
        const std::int64_t end = std::clamp<std::int64_t>(segment.endSample(sampleRate), start, count);
        pieces.emplace_back(samples.begin() + start, samples.begin() + end);
    }
    return pieces;
}

std::vector<VadManager::SampleRange> VadManager::detectSpeechSampleRanges(std::span<const float> probabilities,
    std::int64_t audioLengthSamples, float threshold, const VadSegmentationConfig& config) const
{
    std::vector<SampleRange> ranges;
    if (probabilities.empty()) {
        return ranges;
    }
    const std::int64_t length = audioLengthSamples;
    const float lower = config.effectiveNegativeThreshold(threshold);
    const auto counts = config.sampleCounts();
    const bool splits = counts.maxSpeech != std::numeric_limits<std::int64_t>::max();

    // segmentOpen: speech began at speechStart and has not been closed; what
    // is still open after the last chunk is finished below.
    bool segmentOpen = false;
    std::int64_t speechStart = 0;
    // The start of the current run of silence inside speech, and the
    // lowest probability seen in it (kept as flag and value: GCC cannot
    // follow optionals through this loop).
    bool silenceRunning = false;
    std::int64_t temporaryEnd = 0;
    std::optional<float> lowestProbability;
    std::vector<CandidateSilence> candidates;
    const auto keep = [&](std::int64_t start, std::int64_t end) {
        if (start < end && end - start >= counts.minSpeech) {
            ranges.emplace_back(start, std::min(length, end));
        }
    };
    const auto clearSilence = [&] {
        silenceRunning = false;
        lowestProbability.reset();
    };
    const auto endSegment = [&] {
        segmentOpen = false;
        clearSilence();
    };

    for (std::size_t i = 0; i < probabilities.size(); ++i) {
        const float p = probabilities[i];
        // Chunk i starts at sample i × 4096, so every boundary found lies on a chunk start.
        const auto c = static_cast<std::int64_t>(i) * chunkSize;
        if (p >= threshold) {
            // A silence ended by speech is remembered as a split candidate only when it lasted
            // more than minSplitSilence samples.
            if (silenceRunning && c - temporaryEnd > counts.minSplitSilence) {
                candidates.push_back({ temporaryEnd, c - temporaryEnd, lowestProbability.value_or(1.0f) });
            }
            clearSilence();
            if (!segmentOpen) {
                segmentOpen = true;
                speechStart = c;
                continue;
            }
        } else if (!segmentOpen) {
            continue;
        }

        // A segment longer than maxSpeech is cut at the chosen silence's start, or at this chunk
        // when there is none; speech chunks reach this check as well.
        if (splits && c - speechStart > counts.maxSpeech) {
            const CandidateSilence* chosen = splitPoint(candidates, config);
            keep(speechStart, chosen ? chosen->start : c);
            candidates.clear();
            // Without a silence, or when the silence runs up to this chunk, the segment ends and
            // the next speech chunk opens a new one.
            if (chosen == nullptr || chosen->start + chosen->duration >= c) {
                endSegment();
                continue;
            }
            // Otherwise speech resumes where the silence ended; a quiet current chunk starts a
            // fresh silence run right here.
            speechStart = chosen->start + chosen->duration;
            clearSilence();
            if (!(p < lower)) {
                continue;
            }
            silenceRunning = true;
            temporaryEnd = c;
        }

        // Only chunks below the lower threshold extend silence; chunks between the thresholds
        // neither clear the run nor lower its recorded minimum.
        if (!(p < lower)) {
            continue;
        }
        if (!silenceRunning) {
            silenceRunning = true;
            temporaryEnd = c;
        }
        const float lowest = lowestProbability ? std::min(p, *lowestProbability) : p;
        // Silence runs from the first quiet chunk's start to this chunk's start: with minSilence
        // 8192 and quiet from 40960, the chunk at 49152 closes the segment at 40960.
        if (c - temporaryEnd >= counts.minSilence) {
            keep(speechStart, temporaryEnd);
            candidates.clear();
            endSegment();
            continue;
        }
        // The lowest probability is only kept while the segment stays open, for the candidate
        // recorded when speech returns.
        lowestProbability = lowest;
    }
    if (segmentOpen) {
        keep(speechStart, length);
    }
    widenRanges(ranges, length, counts.speechMargin);
    return ranges;
}

void VadManager::widenRanges(std::vector<SampleRange>& ranges, std::int64_t audioLength, std::int64_t speechMargin)
{
    if (ranges.empty()) {
        return;
    }
    ranges.front().first = std::max<std::int64_t>(0, saturatingSubtract(ranges.front().first, speechMargin));
    for (std::size_t k = 0; k + 1 < ranges.size(); ++k) {
        const std::int64_t gap = ranges[k + 1].first - ranges[k].second;
        // Each neighbour gets the margin when the gap is at least twice it, else half the gap, so
        // they never overlap; with margin 1600, a gap of 2000 gives 1000 each.
        const std::int64_t widening = gap >= saturatingAdd(speechMargin, speechMargin) ? speechMargin : gap / 2;
        ranges[k].second = std::min(audioLength, saturatingAdd(ranges[k].second, widening));
        ranges[k + 1].first = std::max<std::int64_t>(0, saturatingSubtract(ranges[k + 1].first, widening));
    }
    ranges.back().second = std::min(audioLength, saturatingAdd(ranges.back().second, speechMargin));

    std::vector<SampleRange> clamped;
    for (auto [start, end] : ranges) {
        start = std::clamp<std::int64_t>(start, 0, audioLength);
        end = std::clamp<std::int64_t>(end, start, audioLength);
        if (start < end) {
            clamped.emplace_back(start, end);
        }
    }
    ranges = std::move(clamped);
}

} // namespace Murmuro
