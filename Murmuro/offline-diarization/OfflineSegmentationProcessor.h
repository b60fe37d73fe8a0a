#pragma once

#include "Murmuro/offline-diarization/OfflineDiarizerConfig.h"
#include "Murmuro/offline-diarization/SegmentationChunk.h"
#include "Murmuro/offline-diarization/SegmentationChunkContinuation.h"
#include "Murmuro/offline-diarization/SegmentationOutput.h"
#include "Murmuro/shared/ANEMemoryOptimizer.h"
#include "Murmuro/shared/AppLogger.h"
#include "Murmuro/shared/StreamingAudioSampleSource.h"
#include "Platform/CancellationToken.h"
#include "Platform/ml/Model.h"

#include <functional>
#include <memory>
#include <vector>

namespace Murmuro {

// Runs the segmentation model over a whole recording in overlapping windows
// (batches of at most 32) and decodes each frame's powerset classes into the
// activity probabilities of three local speakers. It does not binarise.
//
// The model takes "audio" [B, 1, L] (B windows of L samples) and gives class
// scores [B', F, K] or [F, K] (then B' = 1) under "segments", else
// "log_probs", else its first output; any element type or layout.
//
// A value: copies share the pooled input arrays, so one processor serves one
// process() call at a time.
class OfflineSegmentationProcessor {
public:
    // Called with every decoded window, in order, on the processing thread;
    // must not throw and should return quickly.
    using ChunkHandler = std::function<SegmentationChunkContinuation(const SegmentationChunk&)>;

    OfflineSegmentationProcessor();

    // Throws OfflineDiarizationError (noSpeechDetected for an empty source,
    // before anything runs; processingFailed for an output that cannot be
    // decoded or a window length beyond 64 bits), CancellationError (checked
    // before each batch and right before its prediction), and the errors of
    // the source, the memory pool and the model unchanged. Chunks already
    // handed to the handler stay delivered after a failure.
    SegmentationOutput process(const StreamingAudioSampleSource& audioSource,
        const Platform::ml::Model& segmentationModel, const OfflineDiarizerConfig& config,
        const ChunkHandler& chunkHandler = {}, const Platform::CancellationToken& cancellation = {}) const;

    // The local speakers of each powerset class: {}, {0}, {1}, {2}, {0, 1},
    // {0, 2}, {1, 2}, {0, 1, 2}.
    const std::vector<std::vector<int>>& powerset() const noexcept { return powerset_; }

    // The pool of the model input arrays, by key "offline_segmentation_audio_"
    // + windows + "_" + L and "offline_segmentation_warmup_" + L.
    const std::shared_ptr<ANEMemoryOptimizer>& memoryOptimizer() const noexcept { return memoryOptimizer_; }

private:
    class Run;

    static void emitProfileLog(const std::string& message);

    AppLogger logger_;
    std::shared_ptr<ANEMemoryOptimizer> memoryOptimizer_;
    std::vector<std::vector<int>> powerset_;
};

} // namespace Murmuro
