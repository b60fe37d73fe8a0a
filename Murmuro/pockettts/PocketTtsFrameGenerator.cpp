/*
 * Produces the audio frames of one synthesis, chunk after chunk. For each chunk, prefill builds a
 * fresh key/value cache from the voice prompt and then the text tokens. frameBudget caps the
 * chunk's frames at the room left in that cache. generateFrames then runs the flow LM step, the
 * flow decoder and the Mimi decoder once per frame and hands each frame's samples to the sink. The
 * cache belongs to the caller, but mimiState_ and rng_ carry on from chunk to chunk, so chunks
 * must go through this object in order.
 */
#include "Murmuro/pockettts/PocketTtsFrameGenerator.h"

#include "Murmuro/pockettts/PocketTTSError.h"
#include "Murmuro/pockettts/PocketTtsConstants.h"
#include "Murmuro/pockettts/PocketTtsModelStore.h"

#include <algorithm>

namespace Murmuro {

// Members are initialised in declaration order, and constants_ comes before bosEmb_. bosEmb_
// therefore reads the moved-in constants_, not the moved-from parameter.
PocketTtsFrameGenerator::PocketTtsFrameGenerator(const PocketTtsModelStore& store, PocketTtsConstantsBundle constants,
    PocketTtsVoiceData voiceData, std::uint64_t seed, float temperature)
    : constants_(std::move(constants))
    , voiceData_(std::move(voiceData))
    , condModel_(store.condStep())
    , stepModel_(store.flowlmStep())
    , flowModel_(store.flowDecoder())
    , mimiModel_(store.mimiDecoder())
    , mimiState_(PocketTtsSynthesizer::loadMimiInitialState(store.repoDir()))
    , bosEmb_(PocketTtsSynthesizer::createBosEmbedding(constants_.bosEmbedding()))
    , rng_(seed)
    , temperature_(temperature)
{
}

PocketTtsFrameGenerator::KVCacheState PocketTtsFrameGenerator::prefill(
    const std::string& normalizedText, std::size_t& tokenCount, const Platform::CancellationToken& cancellation)
{
    const auto tokens = constants_.tokenizer().encode(normalizedText);
    // tokenCount is set before the prefill runs, so it holds the count even when the prefill
    // throws.
    tokenCount = tokens.size();
    return PocketTtsSynthesizer::prefillKVCache(
        voiceData_, PocketTtsSynthesizer::embedTokens(tokens, constants_), *condModel_, cancellation);
}

int PocketTtsFrameGenerator::frameBudget(const KVCacheState& cache, const std::string& chunk, int chunkNumber) const
{
    constexpr long long capacity = PocketTtsConstants::kvCacheMaxLen;
    const long long position = PocketTtsSynthesizer::cachePosition(cache);
    if (position >= capacity) {
        throw PocketTTSError::processingFailed("KV cache is full after the prefill of chunk "
            + std::to_string(chunkNumber) + ": position " + std::to_string(position) + " of "
            + std::to_string(capacity));
    }
    const int maxFrames = PocketTtsSynthesizer::estimateMaxFrames(chunk);
    // A negative position counts as 0. With position 200 and a budget of 400, room is 312, so 312
    // is returned with a warning; a budget of 300 returns 300.
    const long long room = capacity - std::max(position, 0LL);
    if (maxFrames <= room) {
        return maxFrames;
    }
    PocketTtsSynthesizer::logger().warning("Chunk " + std::to_string(chunkNumber) + " budget of "
        + std::to_string(maxFrames) + " frames exceeds the KV cache's room of " + std::to_string(room)
        + " positions; generating at most " + std::to_string(room) + " frames");
    // Here 0 < room < maxFrames, so the cast fits in an int.
    return static_cast<int>(room);
}

std::optional<int> PocketTtsFrameGenerator::generateFrames(
    KVCacheState& cache, const ChunkLoop& loop, const FrameSink& sink, const Platform::CancellationToken& stop)
{
    const std::string chunkName = loop.logLabel + " " + std::to_string(loop.chunkNumber);
    // The first step reads the sequence that createNaNSequence makes. Each later step reads the
    // previous frame's latent.
    auto sequence = PocketTtsSynthesizer::createNaNSequence();
    std::optional<int> eosStep;
    // Cancellation is checked only between steps. The models are handed stop as well.
    for (int step = 0; step < loop.maxFrames; ++step) {
        if (stop.isCancelled()) {
            break;
        }
        const auto [transformerOut, eosLogit]
            = PocketTtsSynthesizer::runFlowLMStep(sequence, bosEmb_, cache, *stepModel_, stop);
        // Strict: a logit of exactly the threshold, or NaN, is no end of speech.
        if (!eosStep && eosLogit > PocketTtsConstants::eosThreshold) {
            eosStep = step;
            PocketTtsSynthesizer::logger().info(chunkName + " EOS at step " + std::to_string(step));
        }
        // With EOS at step 10 and a tail of 3, steps 10 to 12 emit frames and step 13 breaks. A
        // tail of 0 emits nothing from the EOS step on. The breaking step has already run the flow
        // LM on the cache.
        if (eosStep && step >= *eosStep + loop.tail) {
            break;
        }
        std::vector<float> latent = PocketTtsSynthesizer::flowDecode(
            transformerOut, PocketTtsConstants::numLsdSteps, temperature_, *flowModel_, rng_, stop);
        // mimiState_ is updated by every frame and carries into the next chunk.
        sink(step, PocketTtsSynthesizer::runMimiDecoder(latent, mimiState_, *mimiModel_, stop));
        sequence = PocketTtsSynthesizer::createSequenceFromLatent(latent);
        if (loop.logsProgress && step % 20 == 0) {
            PocketTtsSynthesizer::logger().info(chunkName + " step " + std::to_string(step) + "...");
        }
    }
    // This is nullopt when the budget ran out, or the loop was cancelled, before any logit passed
    // the threshold.
    return eosStep;
}

} // namespace Murmuro
