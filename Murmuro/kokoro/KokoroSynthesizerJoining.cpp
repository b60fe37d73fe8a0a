/*
 * Turns per-chunk model output into one WAV clip plus per-chunk records. joinChunks sorts results
 * by chunk index and joins them, inserting silence where the preceding entry asks for a pause and
 * crossfading otherwise. Each chunk's own samples are kept in slots alongside the joined stream.
 * Stream and slots are scaled by the stream's peak and optionally de-essed alike; the stream is
 * then encoded as WAV and diagnostics record the sizes. At a non-normal speed, atSpeed rebuilds
 * the audio from the per-chunk samples after adjustSamples repeats or skips samples.
 */
#include "Murmuro/kokoro/AudioPostProcessor.h"
#include "Murmuro/kokoro/KokoroSynthesizer.h"
#include "Murmuro/kokoro/TtsConstants.h"
#include "Murmuro/kokoro/TtsModels.h"
#include "Murmuro/shared/AudioWAV.h"
#include "Murmuro/tts-text/TTSError.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace Murmuro::KokoroSynthesizer {

namespace {

// Upper bound on crossfade overlap; shorter signals overlap by their own length.
constexpr std::size_t maxCrossfadeSamples = 192;
// Samples per millisecond of pause: 250 ms becomes 6000 silent samples.
constexpr double pauseSamplesPerMs = 24.0;
// De-essing amount in decibels handed to applyTtsPostProcessing.
constexpr float deEssAmountDb = -3;
// Floor for the speed factor: 0 or negative factors become 0.1.
constexpr float minimumSpeed = 0.1f;
// Speeds within 0.01 of 1 skip resampling: 0.995 counts as normal, 1.02 does not.
constexpr float speedTolerance = 0.01f;

// Formats one double with a printf pattern into a 64-byte buffer, cut to fit.
std::string joiningFormatted(const char* format, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// A NaN speed would otherwise fall through every comparison into an
// undefined float-to-integer conversion; it is taken as normal speed.
float effectiveSpeed(float factor)
{
    if (std::isnan(factor)) {
        return 1.0f;
    }
    // Infinity passes the floor unchanged and is handled by the step cap in adjustSamples.
    return std::max(factor, minimumSpeed);
}

bool isNormalSpeed(float speed)
{
    return std::fabs(speed - 1.0f) < speedTolerance;
}

// Output of joinInOrder: the joined stream plus the chunks kept apart, so normalization and
// de-essing can be applied to both.
struct JoinedSignal {
    std::vector<float> samples;
    // The chunks' own samples, by chunk index.
    std::vector<std::vector<float>> slots;
    double totalPredictionTime = 0.0;
    // Whole frames summed per chunk, each floored: chunks of 1.5 and 2.5 frames count 1 + 2 = 3.
    std::int64_t totalFrames = 0;
};

void logChunkTiming(std::size_t index, const ChunkSynthesisResult& result)
{
    // Log numbers are 1-based; duration is samples divided by the sample rate.
    const auto number = std::to_string(index + 1);
    const auto count = static_cast<std::int64_t>(result.samples.size());
    const auto frames = count / TtsConstants::kokoroFrameSamples;
    logger().info(
        "Chunk " + number + " model prediction latency: " + joiningFormatted("%.3f", result.predictionTime) + "s");
    logger().info("Chunk " + number
        + " duration: " + joiningFormatted("%.3f", static_cast<double>(count) / TtsConstants::audioSampleRate) + "s ("
        + std::to_string(frames) + " frames)");
}

void appendAfterPause(std::vector<float>& joined, const std::vector<float>& next, int pauseAfterMs)
{
    // The ms-to-sample product is truncated, and space is reserved once for the silence plus the
    // chunk.
    const auto silence = static_cast<std::size_t>(pauseAfterMs * pauseSamplesPerMs);
    joined.reserve(joined.size() + silence + next.size());
    joined.insert(joined.end(), silence, 0.0f);
    joined.insert(joined.end(), next.begin(), next.end());
}

JoinedSignal joinInOrder(std::vector<ChunkSynthesisResult> results, const std::vector<ChunkEntry>& entries)
{
    // Sorting lets the pause lookup below see chunks in order even when results arrive out of
    // order.
    std::sort(results.begin(), results.end(),
        [](const ChunkSynthesisResult& a, const ChunkSynthesisResult& b) { return a.index < b.index; });
    JoinedSignal joined;
    joined.slots.resize(entries.size());
    for (auto& result : results) {
        const auto index = static_cast<std::size_t>(result.index);
        logChunkTiming(index, result);
        joined.totalFrames += static_cast<std::int64_t>(result.samples.size()) / TtsConstants::kokoroFrameSamples;
        joined.totalPredictionTime += result.predictionTime;
        if (index == 0) {
            joined.samples.insert(joined.samples.end(), result.samples.begin(), result.samples.end());
        } else if (const int pause = entries[index - 1].template_.pauseAfterMs; pause >= 1) {
            appendAfterPause(joined.samples, result.samples, pause);
        } else {
            appendCrossfaded(joined.samples, result.samples);
        }
        // A result indexed past the entries stays in the stream but gets no slot.
        if (index < joined.slots.size()) {
            // Moved only after being copied into the stream above.
            joined.slots[index] = std::move(result.samples);
        }
    }
    return joined;
}

void normalizeToPeak(JoinedSignal& joined)
{
    // std::max keeps the running peak when a sample is NaN, so NaN never becomes the divisor.
    float peak = 0;
    for (const float sample : joined.samples) {
        peak = std::max(peak, std::fabs(sample));
    }
    // An all-zero stream is left as it is instead of being divided by zero.
    if (!(peak > 0)) {
        return;
    }
    for (float& sample : joined.samples) {
        sample /= peak;
    }
    // Slots share the stream's divisor, so chunk records stay on the same scale as the clip.
    for (auto& slot : joined.slots) {
        for (float& sample : slot) {
            sample /= peak;
        }
    }
}

void applyDeEssing(JoinedSignal& joined)
{
    const auto rate = static_cast<float>(TtsConstants::audioSampleRate);
    AudioPostProcessor::applyTtsPostProcessing(joined.samples, rate, deEssAmountDb, false);
    // Each slot is processed on its own, not as part of the stream.
    for (auto& slot : joined.slots) {
        AudioPostProcessor::applyTtsPostProcessing(slot, rate, deEssAmountDb, false);
    }
}

// One record per entry, in entry order; slots is sized to entries, so position is always in range.
// Slots are moved out, so a second call would see empty samples.
std::vector<ChunkInfo> chunkRecords(const std::vector<ChunkEntry>& entries, std::vector<std::vector<float>>& slots)
{
    std::vector<ChunkInfo> records;
    records.reserve(entries.size());
    for (std::size_t position = 0; position < entries.size(); ++position) {
        const ChunkInfoTemplate& info = entries[position].template_;
        records.push_back(ChunkInfo {
            .index = info.index,
            .text = info.text,
            .wordCount = info.wordCount,
            .words = info.words,
            .atoms = info.atoms,
            .pauseAfterMs = info.pauseAfterMs,
            .tokenCount = info.tokenCount,
            .samples = std::move(slots[position]),
            .variant = info.variant,
        });
    }
    return records;
}

void logTotals(const JoinedSignal& joined, std::size_t chunkCount)
{
    // Only a total of exactly one frame uses the singular unit.
    const std::string unit = joined.totalFrames == 1 ? "frame" : "frames";
    logger().notice("Total model prediction time: " + joiningFormatted("%.3f", joined.totalPredictionTime) + "s for "
        + std::to_string(chunkCount) + " chunk(s), " + std::to_string(joined.totalFrames) + " total " + unit);
}

SynthesisResult atSpeed(SynthesisResult result, float speed)
{
    // The new audio is the adjusted chunk samples laid back to back, so the pauses and crossfades
    // of the joined stream are not in it.
    std::vector<float> signal;
    for (ChunkInfo& chunk : result.chunks) {
        chunk.samples = adjustSamples(chunk.samples, speed);
        signal.insert(signal.end(), chunk.samples.begin(), chunk.samples.end());
    }
    result.audio = AudioWAV::data(signal, TtsConstants::audioSampleRate);
    // Diagnostics must already be set, as joinChunks does; sample bytes count 4 per float.
    result.diagnostics = result.diagnostics->updating(
        4 * static_cast<std::int64_t>(signal.size()), static_cast<std::int64_t>(result.audio.size()));
    return result;
}

} // namespace

void appendCrossfaded(std::vector<float>& joined, const std::vector<float>& next)
{
    // Overlap is at most 192 and no longer than either signal; an empty joined gives 0 and a plain
    // append.
    const std::size_t overlap = std::min({ maxCrossfadeSamples, joined.size(), next.size() });
    joined.reserve(joined.size() + next.size() - overlap);
    // The tail of joined blends linearly into the head of next: with overlap 192, k 0 is all old
    // signal and k 191 all new. An overlap of 1 replaces the last sample outright.
    const std::size_t start = joined.size() - overlap;
    for (std::size_t k = 0; k < overlap; ++k) {
        // Dividing (not stepping) keeps the last weight exactly 1.
        const float weight = overlap == 1 ? 1.0f : static_cast<float>(k) / static_cast<float>(overlap - 1);
        joined[start + k] = joined[start + k] * (1.0f - weight) + next[k] * weight;
    }
    // Joined grows by next.size() minus the overlap.
    joined.insert(joined.end(), next.begin() + static_cast<std::ptrdiff_t>(overlap), next.end());
}

SynthesisResult joinChunks(std::vector<ChunkSynthesisResult> results, const std::vector<ChunkEntry>& entries,
    const LexiconCache::Metrics& lexiconMetrics, std::map<Variant, std::int64_t> variantFootprints, bool deEss,
    float voiceSpeed)
{
    // Counted before results is moved away.
    const std::size_t chunkCount = results.size();
    JoinedSignal joined = joinInOrder(std::move(results), entries);
    // No results, or only empty ones, leave the stream empty and raise an error.
    if (joined.samples.empty()) {
        throw TTSError::processingFailed("Synthesis produced no samples");
    }
    normalizeToPeak(joined);
    if (deEss) {
        applyDeEssing(joined);
    }
    SynthesisResult result;
    result.audio = AudioWAV::data(joined.samples, TtsConstants::audioSampleRate);
    result.chunks = chunkRecords(entries, joined.slots);
    logTotals(joined, chunkCount);
    // Lexicon bytes assume 2 per UTF-16 unit; audio bytes count 4 per float of the stream, before
    // any speed change.
    result.diagnostics = Diagnostics {
        .variantFootprints = std::move(variantFootprints),
        .lexiconEntryCount = lexiconMetrics.entryCount,
        .lexiconEstimatedBytes = 2 * lexiconMetrics.utf16Length,
        .audioSampleBytes = 4 * static_cast<std::int64_t>(joined.samples.size()),
        .outputWavBytes = static_cast<std::int64_t>(result.audio.size()),
    };
    const float speed = effectiveSpeed(voiceSpeed);
    // At normal speed the result keeps the crossfaded stream; other speeds replace it in atSpeed.
    if (isNormalSpeed(speed)) {
        return result;
    }
    return atSpeed(std::move(result), speed);
}

std::map<Variant, std::int64_t> variantFootprints(const std::vector<ChunkEntry>& entries)
{
    // The set measures each variant once; a variant whose size lookup throws is left out of the
    // map.
    std::set<Variant> variants;
    for (const ChunkEntry& entry : entries) {
        variants.insert(entry.template_.variant);
    }
    std::map<Variant, std::int64_t> footprints;
    for (const Variant variant : variants) {
        try {
            const auto folder = TtsModels::getCacheDirectory() / TtsConstants::defaultModelsSubdirectory / "kokoro";
            footprints[variant] = directorySize(folder / variant.fileName());
        } catch (const std::exception&) {
            // Only the figure is lost; the synthesis itself succeeded.
        }
    }
    return footprints;
}

std::vector<float> adjustSamples(const std::vector<float>& samples, float factor)
{
    // Slower speeds repeat each sample round(1/speed) times: 0.5 gives 2 copies, 0.3 gives 3, and
    // 0.7 gives 1, so the length stays the same.
    const float speed = effectiveSpeed(factor);
    if (isNormalSpeed(speed)) {
        return samples;
    }
    if (speed < 1.0f) {
        const long repeats = std::max(std::lround(1.0f / speed), 1L);
        std::vector<float> slower;
        slower.reserve(samples.size() * static_cast<std::size_t>(repeats));
        for (const float sample : samples) {
            slower.insert(slower.end(), static_cast<std::size_t>(repeats), sample);
        }
        return slower;
    }
    // A huge factor keeps only the first sample instead of overflowing.
    const std::size_t step
        = speed >= static_cast<float>(samples.size() + 1) ? samples.size() + 1 : static_cast<std::size_t>(speed);
    // The step is the speed truncated: 1.5 gives step 1 and returns the samples unchanged, while
    // 3.0 keeps samples 0, 3, 6 and so on.
    if (step < 2) {
        return samples;
    }
    std::vector<float> faster;
    faster.reserve(samples.size() / step + 1);
    for (std::size_t k = 0; k < samples.size(); k += step) {
        faster.push_back(samples[k]);
    }
    return faster;
}

} // namespace Murmuro::KokoroSynthesizer
