/*
 * Runs segmentation and embedding extraction at the same time, joined by a channel of segmentation
 * chunks. Segmentation sends each chunk as it is produced and then finishes the channel, passing
 * its error if it failed. Extraction consumes the chunks through the only receiver. Each stage
 * catches its own exception into a StageOutcome, so neither thread ends by an escaped exception.
 * runStages joins both threads, then rethrows segmentation's error before extraction's.
 */
#include "Murmuro/offline-diarization/OfflineDiarizerManager.h"

#include "Murmuro/offline-diarization/OfflineEmbeddingExtractor.h"
#include "Murmuro/offline-diarization/OfflineSegmentationProcessor.h"
#include "Murmuro/offline-diarization/PLDATransform.h"
#include "Murmuro/shared/ElapsedSeconds.h"
#include "Platform/Channel.h"

#include <chrono>
#include <exception>
#include <thread>

namespace Murmuro {

namespace {

using ChunkChannel = Platform::Channel<SegmentationChunk>;

// A stage thread's result, or the error that ended it.
template <typename Value> struct StageOutcome {
    // Value-initialized, so a failed stage leaves an empty value and zero seconds.
    Value value {};
    double seconds = 0;
    std::exception_ptr error;
};

StageOutcome<SegmentationOutput> runSegmentation(const OfflineDiarizerConfig& config,
    const OfflineDiarizerModels& models, const StreamingAudioSampleSource& audioSource,
    const ChunkChannel::Sender& chunks)
{
    StageOutcome<SegmentationOutput> outcome;
    try {
        const OfflineSegmentationProcessor processor;
        const auto start = std::chrono::steady_clock::now();
        // Once extraction has gone, segmentation runs to its end without
        // sending.
        outcome.value = processor.process(
            audioSource, *models.segmentationModel, config, [&chunks](const SegmentationChunk& chunk) {
                // A failed yield means the receiver is gone. Stopping tells the processor to send
                // no further chunks.
                return chunks.yield(chunk) ? SegmentationChunkContinuation::proceed
                                           : SegmentationChunkContinuation::stop;
            });
        // Finishing after a normal end lets extraction's loop end once it has taken every chunk.
        chunks.finish();
        // Seconds are recorded only on success and cover only processing, not channel setup.
        outcome.seconds = secondsSince(start);
    } catch (...) {
        outcome.error = std::current_exception();
        // The channel is finished on failure too, carrying the error, so extraction does not wait
        // for chunks that will never come.
        chunks.finish(outcome.error);
    }
    return outcome;
}

// Takes the only consumer handle: when extraction fails, dropping it
// ends the channel, which tells segmentation to stop sending.
StageOutcome<std::vector<TimedEmbedding>> runExtraction(const OfflineDiarizerConfig& config,
    const OfflineDiarizerModels& models, const StreamingAudioSampleSource& audioSource, ChunkChannel::Receiver chunks)
{
    StageOutcome<std::vector<TimedEmbedding>> outcome;
    try {
        const OfflineEmbeddingExtractor extractor(
            models.fbankModel, models.embeddingModel, PLDATransform(models.pldaRhoModel, models.pldaPsi), config);
        const auto start = std::chrono::steady_clock::now();
        // Extraction reads the samples from the shared source itself; only chunk layouts travel
        // through the channel.
        outcome.value = extractor.extractEmbeddings(audioSource, chunks);
        outcome.seconds = secondsSince(start);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

} // namespace

OfflineDiarizerManager::StageResults OfflineDiarizerManager::runStages(
    const OfflineDiarizerModels& models, const StreamingAudioSampleSource& audioSource) const
{
    StageOutcome<SegmentationOutput> segmentation;
    StageOutcome<std::vector<TimedEmbedding>> extraction;
    {
        ChunkChannel::Sender sender;
        ChunkChannel::Receiver receiver = sender.receiver();
        // The sender moves into the segmentation thread and the receiver into the extraction
        // thread, so each handle has exactly one owner.
        std::jthread segmentationThread(
            [&, sender = std::move(sender)] { segmentation = runSegmentation(config_, models, audioSource, sender); });
        std::jthread extractionThread([&, receiver = std::move(receiver)]() mutable {
            extraction = runExtraction(config_, models, audioSource, std::move(receiver));
        });
        // Both outcomes are read only after both joins, so the by-reference captures are never
        // read while a thread still writes them.
        segmentationThread.join();
        extractionThread.join();
    }
    // Segmentation's error is preferred, since it can cause extraction's.
    if (segmentation.error) {
        std::rethrow_exception(segmentation.error);
    }
    if (extraction.error) {
        std::rethrow_exception(extraction.error);
    }
    return StageResults { std::move(segmentation.value), segmentation.seconds, std::move(extraction.value),
        extraction.seconds };
}

} // namespace Murmuro
