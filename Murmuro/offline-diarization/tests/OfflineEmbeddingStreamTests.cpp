/*
 * Checks that embeddings taken while segmentation streams its chunks from another thread match
 * those taken from the finished segmentation. The producer thread runs the segmenter and yields
 * each decoded chunk into a channel. The main thread hands the receiving end to extractEmbeddings,
 * which consumes chunks as they arrive. The sender is finished on success and on failure alike.
 * The thread is joined before `segmented` is read, because only the producer writes it.
 */
#include "Murmuro/offline-diarization/OfflineEmbeddingExtractor.h"
#include "Murmuro/offline-diarization/OfflineSegmentationProcessor.h"
#include "Murmuro/shared/ArrayAudioSampleSource.h"
#include "Murmuro/testing/DiarizerTestModels.h"
#include "Murmuro/testing/OfflineDiarizerTestModels.h"
#include "Platform/testing/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <thread>

namespace offline_embedding_stream_tests {

using Murmuro::OfflineDiarizerConfig;
using Murmuro::OfflineEmbeddingExtractor;
using Murmuro::OfflineSegmentationProcessor;
using Murmuro::SegmentationChunk;
using Murmuro::SegmentationChunkContinuation;
using Murmuro::testing::DiarizerTestModels;
using Murmuro::testing::OfflineDiarizerTestModels;
using Platform::ml::Model;

// The generated models on 14 s of two voices taking 3 s turns: segmentation
// on a thread of its own hands windows to extraction as it decodes them.
TEST(OfflineEmbeddingStream, SegmentationOnAnotherThreadFeedsTheSameEmbeddingsAsTheArrayForm)
{
    ScratchDirectory folder;
    OfflineDiarizerTestModels::write(folder.path());
    const auto segmentation = Model::load(folder / "Segmentation.mlmodelc");
    const auto config = OfflineDiarizerConfig::defaultConfig();
    const OfflineEmbeddingExtractor extractor(Model::load(folder / "FBank.mlmodelc"),
        Model::load(folder / "Embedding.mlmodelc"),
        Murmuro::PLDATransform(Model::load(folder / "PldaRho.mlmodelc"), {}), config);
    const auto audio = DiarizerTestModels::alternatingVoices(14.0, 3.0, 0.5);
    const Murmuro::ArrayAudioSampleSource source(audio);

    const Platform::Channel<SegmentationChunk>::Sender sender;
    const auto receiver = sender.receiver();
    Murmuro::SegmentationOutput segmented;
    // Both paths end by finishing the sender, and the failure path passes the exception along, so
    // the receiving side learns that the stream is over either way.
    std::jthread producer([&] {
        try {
            segmented = OfflineSegmentationProcessor().process(
                source, *segmentation, config, [&](const SegmentationChunk& chunk) {
                    // When yield reports false, segmentation is told to stop rather than decode
                    // further windows.
                    return sender.yield(chunk) ? SegmentationChunkContinuation::proceed
                                               : SegmentationChunkContinuation::stop;
                });
            sender.finish();
        } catch (...) {
            sender.finish(std::current_exception());
        }
    });
    const auto streamed = extractor.extractEmbeddings(source, receiver);
    producer.join();

    EXPECT_EQ(segmented.numChunks, 7);
    // The streamed result must equal the array form run over the same audio and the completed
    // segmentation.
    EXPECT_EQ(streamed, extractor.extractEmbeddings(audio, segmented));
    // Each window holds both voices, the low one as local speaker 0; the
    // third speaker's mask is faint but not empty, so it is embedded too.
    ASSERT_EQ(streamed.size(), 21u);
    for (const auto& embedding : streamed) {
        if (embedding.speakerIndex == 2) {
            continue;
        }
        const bool low = embedding.speakerIndex == 0;
        // Dimension 0 carries the low voice and dimension 1 the high one, picked by the local
        // speaker index.
        EXPECT_GT(embedding.embedding256[low ? 0 : 1], 0.9f) << embedding.chunkIndex;
        // The PLDA stage of these models doubles the embedding's component for the speaker's
        // voice.
        EXPECT_DOUBLE_EQ(embedding.rho128[low ? 0 : 1], 2.0 * embedding.embedding256[low ? 0 : 1]);
    }
}

} // namespace offline_embedding_stream_tests
