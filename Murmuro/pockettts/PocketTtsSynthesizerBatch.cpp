/*
 * Batch synthesis. The public overloads take the store bound on the calling thread and its
 * constants, and the voice data when a voice name is given. synthesizeChunks then cuts the text
 * into chunks, settles the seed and builds one frame generator that every chunk uses.
 * generateChunk normalises a chunk, prefills its cache and appends the chunk's frames to a shared
 * GeneratedFrames. finish joins those frames into one sample buffer, de-esses it when asked and
 * wraps it in a WAV.
 */
#include "Murmuro/kokoro/AudioPostProcessor.h"
#include "Murmuro/pockettts/ElapsedSeconds.h"
#include "Murmuro/pockettts/PocketTtsConstants.h"
#include "Murmuro/pockettts/PocketTtsFrameGenerator.h"
#include "Murmuro/pockettts/PocketTtsModelStore.h"
#include "Murmuro/pockettts/PocketTtsSynthesizer.h"
#include "Murmuro/shared/AudioWAV.h"
#include "Platform/text/FixedDecimal.h"

#include <chrono>

namespace Murmuro {

namespace {

using Clock = std::chrono::steady_clock;

// Every chunk's frames, in order, and the last chunk's end-of-speech step.
struct GeneratedFrames {
    std::vector<std::vector<float>> frames;
    std::optional<int> eosStep;
};

void generateChunk(PocketTtsFrameGenerator& generator, const std::string& chunk, std::size_t index,
    std::size_t chunkCount, GeneratedFrames& generated, const Platform::CancellationToken& cancellation)
{
    const auto& logger = PocketTtsSynthesizer::logger();
    // The 1-based chunk number is used both in the logs and in the generator's frame budget and
    // loop.
    const int number = static_cast<int>(index) + 1;
    const auto [normalized, framesAfterEos] = PocketTtsSynthesizer::normalizeText(chunk);
    logger.info("Chunk " + std::to_string(number) + "/" + std::to_string(chunkCount) + ": '" + normalized + "'");
    const auto prefillStart = Clock::now();
    std::size_t tokenCount = 0;
    // prefill returns the chunk's fresh key/value cache and reports the token count through the
    // out-parameter, which is used only for logging.
    auto cache = generator.prefill(normalized, tokenCount, cancellation);
    logger.info("Chunk " + std::to_string(number) + " prefill: " + elapsedSeconds(prefillStart) + "s ("
        + std::to_string(tokenCount) + " tokens)");
    // Frames kept after end of speech are the chunk's own allowance plus the fixed extra frames,
    // so short padded chunks get a longer tail.
    const PocketTtsFrameGenerator::ChunkLoop loop { number, generator.frameBudget(cache, chunk, number),
        framesAfterEos + PocketTtsConstants::extraFramesAfterDetection, "Chunk", true };
    // Each chunk overwrites eosStep, so after the loop it holds only the last chunk's value, as
    // the result field promises.
    generated.eosStep = generator.generateFrames(
        cache, loop, [&](int, std::vector<float> samples) { generated.frames.push_back(std::move(samples)); },
        cancellation);
    // A cancellation that arrives as the frame loop ends still throws here, before the next chunk
    // or the final assembly.
    cancellation.throwIfCancelled();
}

PocketTtsSynthesisResult finish(GeneratedFrames generated, bool deEss, Clock::time_point start)
{
    const auto& logger = PocketTtsSynthesizer::logger();
    logger.info("Generated " + std::to_string(generated.frames.size()) + " frames in " + elapsedSeconds(start) + "s");
    std::vector<float> samples;
    // Each frame holds samplesPerFrame values, so the buffer is sized once for all frames.
    samples.reserve(generated.frames.size() * PocketTtsConstants::samplesPerFrame);
    for (const auto& frame : generated.frames) {
        samples.insert(samples.end(), frame.begin(), frame.end());
    }
    // De-essing runs on the joined samples before the WAV is built, so both the WAV and the
    // returned samples carry it.
    if (deEss) {
        AudioPostProcessor::applyTtsPostProcessing(samples, PocketTtsConstants::audioSampleRate, -3.0f, false);
    }
    auto audio = AudioWAV::data(samples, PocketTtsConstants::audioSampleRate);
    // The duration is the sample count over 24,000, so 25 frames × 1,920 samples = 48,000 samples
    // logs "2.00s".
    logger.info(
        "Audio duration: " + Platform::text::fixedDecimal(static_cast<double>(samples.size()) / 24000.0, 2) + "s");
    return { std::move(audio), std::move(samples), static_cast<int>(generated.frames.size()), generated.eosStep };
}

// Set-up steps 3 on, once the voice is known: chunking, seed, models, then
// the frame loop over every chunk.
PocketTtsSynthesisResult synthesizeChunks(PocketTtsModelStore& store, const PocketTtsConstantsBundle& constants,
    const std::string& text, const PocketTtsVoiceData& voiceData, float temperature, std::optional<std::uint64_t> seed,
    bool deEss, const Platform::CancellationToken& cancellation)
{
    const auto chunks
        = PocketTtsSynthesizer::chunkText(text, constants.tokenizer(), PocketTtsConstants::maxTokensPerChunk);
    PocketTtsSynthesizer::logger().info("Split into " + std::to_string(chunks.size()) + " chunk(s)");
    // The seed is settled once for the whole call, so the same seed reproduces every chunk.
    const std::uint64_t chosenSeed = seed ? *seed : SeededRNG::randomSeed();
    // One generator spans all chunks, so the Mimi state and the noise generator carry on from
    // chunk to chunk.
    PocketTtsFrameGenerator generator(store, constants, voiceData, chosenSeed, temperature);
    const auto start = Clock::now();
    GeneratedFrames generated;
    for (std::size_t index = 0; index < chunks.size(); ++index) {
        generateChunk(generator, chunks[index], index, chunks.size(), generated, cancellation);
    }
    return finish(std::move(generated), deEss, start);
}

} // namespace

PocketTtsSynthesisResult PocketTtsSynthesizer::synthesize(const std::string& text, const std::string& voice,
    float temperature, std::optional<std::uint64_t> seed, bool deEss, const Platform::CancellationToken& cancellation)
{
    // Throws before anything is logged or loaded when no store is bound on this thread.
    PocketTtsModelStore& store = Context::boundStore();
    logger().info("PocketTTS synthesizing: '" + text + "'");
    const PocketTtsConstantsBundle constants = store.constants();
    // Voice lookup happens before chunking, so an unknown voice or a cancellation fails the call
    // early.
    const PocketTtsVoiceData voiceData = store.voiceData(voice, cancellation);
    return synthesizeChunks(store, constants, text, voiceData, temperature, seed, deEss, cancellation);
}

// Takes voice data the caller already has and skips the store's voice lookup.
PocketTtsSynthesisResult PocketTtsSynthesizer::synthesize(const std::string& text, const PocketTtsVoiceData& voiceData,
    float temperature, std::optional<std::uint64_t> seed, bool deEss, const Platform::CancellationToken& cancellation)
{
    PocketTtsModelStore& store = Context::boundStore();
    logger().info("PocketTTS synthesizing with custom voice: '" + text + "'");
    const PocketTtsConstantsBundle constants = store.constants();
    return synthesizeChunks(store, constants, text, voiceData, temperature, seed, deEss, cancellation);
}

} // namespace Murmuro
