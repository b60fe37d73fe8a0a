/*
 * Diarizes one chunk of audio and returns its timed segments. The chunk is padded into a reusable
 * buffer of the chunk size and segmented. An embedding is then extracted per local speaker from
 * frames without overlap, each embedding is matched to a global speaker in the speaker database,
 * and each attributed speaker's runs of active frames become segments. Only batch 0 of the
 * segmentation is read; firstBatch guards every per-speaker loop that indexes rows by the first
 * row's speaker count. attributeSpeakers is the only step that changes state kept across chunks
 * (the speaker database).
 */
#include "Murmuro/diarization/DiarizerManager.h"

#include "Murmuro/diarization/VDSPOperations.h"
#include "Murmuro/shared/DiarizerError.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace Murmuro {

namespace {

using Clock = std::chrono::steady_clock;

// Uses the monotonic clock, so a change to the system clock does not distort the stage timings.
double chunkSecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Batch 0 of a decoded segmentation, which must have a frame, every frame
// listing at least as many speakers as the first.
const std::vector<std::vector<float>>& firstBatch(const BinarizedSegments& segments)
{
    // Checked before any front() call, which would be undefined on an empty batch list or an empty
    // batch.
    if (segments.empty() || segments.front().empty()) {
        throw DiarizerError::processingFailed("The segmentation has no frames");
    }
    const auto& frames = segments.front();
    const std::size_t speakers = frames.front().size();
    // Rows longer than the first are accepted; only the first row's count of columns is read
    // later, so extra columns are ignored.
    if (std::any_of(frames.begin(), frames.end(), [speakers](const auto& row) { return row.size() < speakers; })) {
        throw DiarizerError::processingFailed("A segmentation frame lists fewer speakers than the first");
    }
    return frames;
}

// A speaker counts as active against a lower bar while another is clearly
// speaking, so overlapped speech is not cut short.
bool isActiveAt(const std::vector<float>& row, std::size_t speaker, std::size_t speakers)
{
    // Example for speaker 0: with row {0.2, 0.5, 0.0}, speaker 1 is above 0.3, so the bar drops to
    // 0.15 and 0.2 counts as active. With row {0.2, 0.1, 0.0} the bar stays at 0.3 and it does
    // not. A speaker's own column never lowers its own bar.
    bool anotherSpeaks = false;
    for (std::size_t other = 0; other < speakers; ++other) {
        anotherSpeaks = anotherSpeaks || (other != speaker && row[other] > 0.3f);
    }
    return row[speaker] > (anotherSpeaks ? 0.15f : 0.3f);
}

} // namespace

DiarizerManager::ChunkResult DiarizerManager::processChunkWithSpeakerTracking(std::span<const float> chunk,
    double chunkOffset, const DiarizerModels& models, std::int64_t chunkSize, std::vector<float>& chunkBuffer)
{
    ChunkResult result;
    const auto segmentationStart = Clock::now();
    // Reallocates only when the chunk size changes, so the chunks of one call share one
    // allocation. Zero-filling before the copy pads a short final chunk with silence. The chunk
    // must be no longer than chunkSize for the copy to fit.
    if (static_cast<std::int64_t>(chunkBuffer.size()) != chunkSize) {
        chunkBuffer.assign(static_cast<std::size_t>(chunkSize), 0.0f);
    }
    std::fill(chunkBuffer.begin(), chunkBuffer.end(), 0.0f);
    std::copy(chunk.begin(), chunk.end(), chunkBuffer.begin());
    const std::span<const float> audio(chunkBuffer.data(), static_cast<std::size_t>(chunkSize));
    const auto segmentation = segmentationProcessor_.getSegments(audio, *models.segmentationModel, modelWindowSamples);
    result.timings.segmentation = chunkSecondsSince(segmentationStart);

    const auto embeddingStart = Clock::now();
    // Checked only after segmentation, so the segmentation model has already run on this chunk
    // when notInitialized is thrown.
    if (!embeddingExtractor_) {
        throw DiarizerError::notInitialized();
    }
    const auto& frames = firstBatch(segmentation.segments);
    // minActiveFramesCount is also the mask sum below which the extractor returns a zero vector
    // instead of running the model.
    const auto embeddings
        = embeddingExtractor_->getEmbeddings(audio, cleanFrameMasks(frames), config_.minActiveFramesCount);
    result.timings.embedding = chunkSecondsSince(embeddingStart);

    const auto clusteringStart = Clock::now();
    // Sums the raw frame values, overlapped frames included, unlike the masks given to the
    // extractor.
    const std::vector<float> activities = calculateSpeakerActivities(frames);
    const std::vector<std::string> speakerIds = attributeSpeakers(embeddings, activities);
    result.timings.clustering = chunkSecondsSince(clusteringStart);

    // Frame f starts at chunkOffset + 0.016875 × f seconds; frame 100 of a chunk placed at 20 s
    // starts at 21.6875 s. Only start and step position the segments.
    const SlidingWindow window { chunkOffset, frameStepSeconds, 10.0 };
    result.segments = createTimedSegments(segmentation.segments, window, embeddings, speakerIds, activities);
    return result;
}

// Per local speaker, its activity on the frames where no two speakers are
// active together: an embedding of overlapped speech would mix two voices.
std::vector<std::vector<float>> DiarizerManager::cleanFrameMasks(const std::vector<std::vector<float>>& frames) const
{
    // Any frame whose values sum to 2 or more, such as {1, 1, 0}, is zeroed for every speaker. A
    // frame like {0.6, 0.9, 0} (sum 1.5) keeps its values. The result is speakers × frames,
    // transposed from the input.
    const std::size_t speakers = frames.front().size();
    std::vector<std::vector<float>> masks(speakers, std::vector<float>(frames.size(), 0.0f));
    for (std::size_t frame = 0; frame < frames.size(); ++frame) {
        if (VDSPOperations::sum(frames[frame]) >= 2.0f) {
            continue;
        }
        for (std::size_t speaker = 0; speaker < speakers; ++speaker) {
            masks[speaker][frame] = frames[frame][speaker];
        }
    }
    return masks;
}

// With binary frames this is a count of frames: 400 active frames give 400, which is 6.75 s at the
// frame step.
std::vector<float> DiarizerManager::calculateSpeakerActivities(const std::vector<std::vector<float>>& frames)
{
    std::vector<float> activities(frames.front().size(), 0.0f);
    for (const auto& row : frames) {
        for (std::size_t speaker = 0; speaker < activities.size(); ++speaker) {
            activities[speaker] += row[speaker];
        }
    }
    return activities;
}

// Keeps one id per local speaker, in speaker order, so createTimedSegments can index ids by
// speaker. The id is empty when the speaker is not above the threshold (NaN included), has no
// embedding, fails validation, or gets no speaker back. The duration passed is activity × frame
// step, in seconds.
std::vector<std::string> DiarizerManager::attributeSpeakers(
    const std::vector<std::vector<float>>& embeddings, const std::vector<float>& activities)
{
    std::vector<std::string> speakerIds;
    speakerIds.reserve(activities.size());
    for (std::size_t speaker = 0; speaker < activities.size(); ++speaker) {
        const float activity = activities[speaker];
        if (!(activity > config_.minActiveFramesCount) || speaker >= embeddings.size()
            || !audioValidation_.validateEmbedding(embeddings[speaker])) {
            speakerIds.emplace_back();
            continue;
        }
        const auto assigned
            = speakerManager_.assignSpeaker(embeddings[speaker], activity * static_cast<float>(frameStepSeconds));
        speakerIds.push_back(assigned ? assigned->id() : std::string());
    }
    return speakerIds;
}

std::vector<TimedSpeakerSegment> DiarizerManager::createTimedSegments(const BinarizedSegments& binarizedSegments,
    const SlidingWindow& slidingWindow, const std::vector<std::vector<float>>& embeddings,
    const std::vector<std::string>& speakerIds, const std::vector<float>& speakerActivities) const
{
    const auto& frames = firstBatch(binarizedSegments);
    std::vector<TimedSpeakerSegment> segments;
    const std::size_t speakers = frames.front().size();
    for (std::size_t speaker = 0; speaker < speakers; ++speaker) {
        const float activity = speaker < speakerActivities.size() ? speakerActivities[speaker] : 0.0f;
        const bool attributed = speaker < speakerIds.size() && !speakerIds[speaker].empty();
        // An activity exactly at the threshold passes this test, but attributeSpeakers already
        // gave it an empty id, so !attributed skips it.
        if (activity < config_.minActiveFramesCount || !attributed || speaker >= embeddings.size()) {
            continue;
        }
        appendSpeakerSegments(
            segments, frames, speaker, slidingWindow, embeddings[speaker], speakerIds[speaker], activity);
    }
    // The stable sort keeps speaker order among segments that start at the same time.
    std::stable_sort(segments.begin(), segments.end(),
        [](const auto& a, const auto& b) { return a.startTimeSeconds() < b.startTimeSeconds(); });
    return segments;
}

void DiarizerManager::appendSpeakerSegments(std::vector<TimedSpeakerSegment>& segments,
    const std::vector<std::vector<float>>& frames, std::size_t speaker, const SlidingWindow& slidingWindow,
    const std::vector<float>& embedding, const std::string& speakerId, float activity) const
{
    const float norm = std::sqrt(VDSPOperations::sumOfSquares(embedding));
    const auto emit = [&](std::size_t startFrame, std::size_t endFrame) {
        const double start = slidingWindow.start + slidingWindow.step * static_cast<double>(startFrame);
        const double end = slidingWindow.start + slidingWindow.step * static_cast<double>(endFrame);
        if (static_cast<float>(end - start) < config_.minSpeechDuration) {
            return;
        }
        // Example: chunk activity 400 over a 200-frame run with an embedding norm of 5 gives (400
        // / 200) × min(0.5, 1) = 1.0.
        const float quality = (activity / static_cast<float>(endFrame - startFrame)) * std::min(norm / 10.0f, 1.0f);
        segments.emplace_back(speakerId, embedding, static_cast<float>(start), static_cast<float>(end), quality);
    };
    const std::size_t speakers = frames.front().size();
    std::optional<std::size_t> openedAt;
    // A run opens at the first active frame and closes at the first inactive one, whose start
    // becomes the end time. A run still open after the last frame ends at frames.size(), the
    // grid's end.
    for (std::size_t frame = 0; frame < frames.size(); ++frame) {
        const bool active = isActiveAt(frames[frame], speaker, speakers);
        if (active && !openedAt) {
            openedAt = frame;
        } else if (!active && openedAt) {
            emit(*openedAt, frame);
            openedAt.reset();
        }
    }
    if (openedAt) {
        emit(*openedAt, frames.size());
    }
}

} // namespace Murmuro
