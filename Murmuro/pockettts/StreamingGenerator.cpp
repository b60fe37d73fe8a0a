/*
 * Runs on one stream's generation thread, turning each text chunk in turn into audio: the chunk is
 * normalised, the frame generator's cache is prefilled with it, and frames are stepped and handed
 * to the sender with their step, chunk index and chunk count.
 */
#include "Murmuro/pockettts/StreamingGenerator.h"

#include "Murmuro/pockettts/PocketTtsConstants.h"

namespace Murmuro {

StreamingGenerator::StreamingGenerator(PocketTtsFrameGenerator frames, std::vector<std::string> chunks)
    : frames_(std::move(frames))
    , chunks_(std::move(chunks))
    , chunkCount_(static_cast<int>(chunks_.size()))
{
}

void StreamingGenerator::generate(const PocketTtsAudioStream::Channel::Sender& sender, std::stop_token stop)
{
    // The loop checks the token before each chunk, and prefill and generateFrames get the same
    // token.
    const Platform::CancellationToken cancellation(stop);
    for (int index = 0; index < chunkCount_ && !cancellation.isCancelled(); ++index) {
        const std::string& chunk = chunks_[static_cast<std::size_t>(index)];
        const int number = index + 1;
        const auto [normalized, framesAfterEos] = PocketTtsSynthesizer::normalizeText(chunk);
        PocketTtsSynthesizer::logger().info(
            "Stream chunk " + std::to_string(number) + "/" + std::to_string(chunkCount_) + ": '" + normalized + "'");
        std::size_t tokenCount = 0;
        auto cache = frames_.prefill(normalized, tokenCount, cancellation);
        // The third value adds PocketTtsConstants::extraFramesAfterDetection to the frame count
        // normalizeText gave the chunk.
        const PocketTtsFrameGenerator::ChunkLoop loop { number, frames_.frameBudget(cache, chunk, number),
            framesAfterEos + PocketTtsConstants::extraFramesAfterDetection, "Stream chunk", false };
        frames_.generateFrames(
            cache, loop,
            [&](int step, std::vector<float> samples) {
                // index is zero-based here, while the log shows the one-based number.
                sender.yield({ std::move(samples), step, index, chunkCount_ });
            },
            cancellation);
    }
}

} // namespace Murmuro
