#pragma once

#include "Murmuro/diarization/TimedSpeakerSegment.h"
#include "Murmuro/offline-diarization/OfflineDiarizerConfig.h"
#include "Murmuro/offline-diarization/SegmentationOutput.h"
#include "Murmuro/shared/AppLogger.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Murmuro {

// Turns per-window speaker activity and the clusters of the windows' local
// speakers into the final speaker segments ("S1" for cluster 0, …) and the
// speaker database. Made per run with the run's configuration; keeps no
// other state.
class OfflineReconstruction {
public:
    // More frame × cluster cells than this (about 3 GB) are refused: a day
    // of audio at 17 ms frames with 50 clusters stays well below it, so only
    // a frame duration or offset far out of range reaches it.
    static constexpr std::uint64_t maxGridCells = std::uint64_t { 1 } << 28;

    explicit OfflineReconstruction(OfflineDiarizerConfig config);

    // The segments, sorted by start time. `hardClusters` holds, by chunk and
    // local speaker, the speaker's cluster: an index into `centroids`, or
    // −2 (any negative value, or one past the last slot, means none).
    // Nothing for no chunks, no frames, or a frame duration or chunk offset
    // that is not finite or makes the grid longer than maxGridCells; such
    // input is refused before the grid is allocated.
    std::vector<TimedSpeakerSegment> buildSegments(const SegmentationOutput& segmentation,
        const std::vector<std::vector<std::int64_t>>& hardClusters,
        const std::vector<std::vector<double>>& centroids) const;

    // The mean embedding of every speaker id. Embeddings of one speaker are
    // expected to share a length; a longer one adds only its first values,
    // a shorter one only as many as it has.
    std::map<std::string, std::vector<float>> buildSpeakerDatabase(
        const std::vector<TimedSpeakerSegment>& segments) const;

    const OfflineDiarizerConfig& config() const noexcept { return config_; }

private:
    friend class OfflineReconstructionTestAccess;

    struct GridShape {
        std::size_t frameCount;
        std::size_t slotCount;
    };

    // Start of chunk c, seconds: its listed offset, else c × the window.
    double chunkOffset(const SegmentationOutput& segmentation, std::int64_t chunk) const;
    std::optional<GridShape> gridShape(const SegmentationOutput& segmentation, std::size_t clusterCount) const;

    // Sorted by start; neighbours of one speaker no more than `gapThreshold`
    // seconds apart (or overlapping) become one segment.
    std::vector<TimedSpeakerSegment> mergeSegments(std::vector<TimedSpeakerSegment> segments,
        double gapThreshold) const;
    // Sorted by start, short segments dropped, overlaps removed when the
    // configuration asks for exclusive segments.
    std::vector<TimedSpeakerSegment> sanitize(std::vector<TimedSpeakerSegment> segments) const;
    // `segments` sorted by start; later segments lose what overlaps earlier
    // ones, their quality scaled by the part kept.
    std::vector<TimedSpeakerSegment> excludeOverlaps(const std::vector<TimedSpeakerSegment>& segments) const;

    OfflineDiarizerConfig config_;
    AppLogger logger_;
};

} // namespace Murmuro
