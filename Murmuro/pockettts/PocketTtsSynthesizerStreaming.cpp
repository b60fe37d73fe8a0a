/*
 * Starts a streaming synthesis. The text is cut into chunks the tokenizer allows, and a frame
 * generator is built for the chosen voice. Both are moved into a shared StreamingGenerator, which
 * the audio stream's producer calls with its sender and stop token. Both public overloads read the
 * constants from the store bound to the current context; one looks the voice up by name, the other
 * takes voice data as given.
 */
#include "Murmuro/pockettts/PocketTtsConstants.h"
#include "Murmuro/pockettts/PocketTtsModelStore.h"
#include "Murmuro/pockettts/PocketTtsSynthesizer.h"
#include "Murmuro/pockettts/StreamingGenerator.h"

#include <memory>

namespace Murmuro {

namespace {

// Set-up from the chunking on; the stream starts only when all of it worked.
PocketTtsAudioStream startStream(PocketTtsModelStore& store, const PocketTtsConstantsBundle& constants,
    const std::string& text, const PocketTtsVoiceData& voiceData, float temperature, std::optional<std::uint64_t> seed,
    bool logsChunkCount)
{
    // Chunking and generator set-up run here, before the stream exists, so their exceptions reach
    // the caller rather than the stream.
    auto chunks = PocketTtsSynthesizer::chunkText(text, constants.tokenizer(), PocketTtsConstants::maxTokensPerChunk);
    PocketTtsFrameGenerator frames(store, constants, voiceData, seed ? *seed : SeededRNG::randomSeed(), temperature);
    if (logsChunkCount) {
        PocketTtsSynthesizer::logger().info("Streaming " + std::to_string(chunks.size()) + " chunk(s)");
    }
    auto generator = std::make_shared<StreamingGenerator>(std::move(frames), std::move(chunks));
    // The lambda holds the generator by shared pointer, so the generator lives as long as the
    // stream's producer does.
    return PocketTtsAudioStream([generator](const PocketTtsAudioStream::Channel::Sender& sender, std::stop_token stop) {
        generator->generate(sender, std::move(stop));
    });
}

} // namespace

PocketTtsAudioStream PocketTtsSynthesizer::synthesizeStreaming(
    const std::string& text, const std::string& voice, float temperature, std::optional<std::uint64_t> seed)
{
    PocketTtsModelStore& store = Context::boundStore();
    logger().info("PocketTTS streaming synthesis: '" + text + "'");
    const PocketTtsConstantsBundle constants = store.constants();
    const PocketTtsVoiceData voiceData = store.voiceData(voice);
    return startStream(store, constants, text, voiceData, temperature, seed, true);
}

PocketTtsAudioStream PocketTtsSynthesizer::synthesizeStreaming(
    const std::string& text, const PocketTtsVoiceData& voiceData, float temperature, std::optional<std::uint64_t> seed)
{
    PocketTtsModelStore& store = Context::boundStore();
    logger().info("PocketTTS streaming synthesis with custom voice: '" + text + "'");
    const PocketTtsConstantsBundle constants = store.constants();
    // Unlike the overload that takes a voice name, this one does not log the chunk count.
    return startStream(store, constants, text, voiceData, temperature, seed, false);
}

} // namespace Murmuro
