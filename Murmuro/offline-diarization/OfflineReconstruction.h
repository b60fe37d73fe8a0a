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
//
// The global frame grid is read frame by frame, never held whole: besides
// its input and output a run keeps each cluster's embedding and a few values
// per cluster and per window, so neither a recording's length nor its
// cluster count multiplies the other in its memory (the reconstruction
// benchmark measures a day with 60 clusters).
class OfflineReconstruction {
public:
    explicit OfflineReconstruction(OfflineDiarizerConfig config);

    // The segments, sorted by start time. `hardClusters` holds, by chunk and
    // local speaker, the speaker's cluster: an index into `centroids`, or
    // −2 (any negative value, or one past the last slot, means none).
    // Nothing for no chunks, no frames, or a frame duration or chunk offset
    // that is not finite or gives a grid of 2^63 frames or more.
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
        std::uint64_t frameCount;
        std::size_t slotCount;
    };

    // Start of chunk c, seconds: its listed offset, else c × the window.
    double chunkOffset(const SegmentationOutput& segmentation, std::int64_t chunk) const;
    std::optional<GridShape> gridShape(const SegmentationOutput& segmentation, std::size_t clusterCount) const;

    // Sorted by start; neighbours of one speaker no more than `gapThreshold`
    // seconds apart (or overlapping) become one segment.
    std::vector<TimedSpeakerSegment> mergeSegments(
        std::vector<TimedSpeakerSegment> segments, double gapThreshold) const;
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
