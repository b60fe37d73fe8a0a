#pragma once

#include "Murmuro/pockettts/PocketTtsConstantsBundle.h"
#include "Murmuro/pockettts/PocketTtsSynthesizer.h"
#include "Murmuro/pockettts/PocketTtsVoiceData.h"
#include "Murmuro/pockettts/SeededRNG.h"
#include "Platform/CancellationToken.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Murmuro {

class PocketTtsModelStore;

// The working state of one synthesis, batch or streamed: the models, the
// constants and the voice, and the Mimi state and noise generator that run on
// unbroken from chunk to chunk. Each chunk gets a fresh key/value cache. Not
// thread-safe: one synthesis drives it from one thread at a time.
class PocketTtsFrameGenerator {
public:
    using Model = Platform::ml::Model;
    using KVCacheState = PocketTtsSynthesizer::KVCacheState;
    // Takes each frame's step within its chunk and its 1,920 samples.
    using FrameSink = std::function<void(int step, std::vector<float> samples)>;

    // Reads the four models (failing with the first one missing), then the
    // repository folder, from `store`; loads the Mimi initial state from that
    // folder and makes the BOS embedding. Errors: PocketTTSError::modelNotFound
    // naming the missing item, and those of loading the Mimi state.
    PocketTtsFrameGenerator(const PocketTtsModelStore& store, PocketTtsConstantsBundle constants,
        PocketTtsVoiceData voiceData, std::uint64_t seed, float temperature);

    const PocketTtsConstantsBundle& constants() const noexcept { return constants_; }

    // A fresh cache conditioned on the voice prompt, then on the tokens of
    // `normalizedText`; `tokenCount` receives their number.
    KVCacheState prefill(
        const std::string& normalizedText, std::size_t& tokenCount, const Platform::CancellationToken& cancellation);

    // The frame budget of `chunk` (as the chunker gave it), held to the
    // positions the cache has left: the step models cannot write past them.
    // processingFailed when the prefill already filled the cache.
    int frameBudget(const KVCacheState& cache, const std::string& chunk, int chunkNumber) const;

    struct ChunkLoop {
        // Counted from 1, as the logs count chunks.
        int chunkNumber = 1;
        int maxFrames = 0;
        // Frames made from the end-of-speech step on.
        int tail = 0;
        // "Chunk" or "Stream chunk", before the chunk number in the logs.
        std::string logLabel;
        // Log every 20th step.
        bool logsProgress = false;
    };

    // Runs the frame loop of one chunk on `cache`: a frame per step until the
    // budget is spent or the tail after end of speech is made, stopping early
    // (without error) when `stop` is cancelled before a step. Returns the
    // step at which end of speech was first reported. Model errors pass
    // through.
    std::optional<int> generateFrames(
        KVCacheState& cache, const ChunkLoop& loop, const FrameSink& sink, const Platform::CancellationToken& stop);

private:
    PocketTtsConstantsBundle constants_;
    PocketTtsVoiceData voiceData_;
    std::shared_ptr<const Model> condModel_;
    std::shared_ptr<const Model> stepModel_;
    std::shared_ptr<const Model> flowModel_;
    std::shared_ptr<const Model> mimiModel_;
    PocketTtsSynthesizer::MimiState mimiState_;
    Platform::ml::MultiArray bosEmb_;
    SeededRNG rng_;
    float temperature_;
};

} // namespace Murmuro
