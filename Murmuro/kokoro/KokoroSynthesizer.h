#pragma once

#include "Murmuro/kokoro/ChunkEntry.h"
#include "Murmuro/kokoro/ChunkSynthesisResult.h"
#include "Murmuro/kokoro/KokoroSynthesizerLexicon.h"
#include "Murmuro/kokoro/KokoroSynthesizerLogger.h"
#include "Murmuro/kokoro/KokoroSynthesizerModels.h"
#include "Murmuro/kokoro/KokoroSynthesizerVoices.h"
#include "Murmuro/kokoro/KokoroVocabulary.h"
#include "Murmuro/kokoro/LexiconCache.h"
#include "Murmuro/kokoro/SynthesisContext.h"
#include "Murmuro/kokoro/SynthesisResult.h"
#include "Murmuro/kokoro/TokenCapacities.h"
#include "Murmuro/shared/ModelNames.h"
#include "Murmuro/tts-text/TextChunk.h"
#include "Murmuro/tts-text/TtsPhoneticOverride.h"
#include "Platform/CancellationToken.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The Kokoro synthesis core: one prepared English text in, 24 kHz mono 16-bit
// WAV out. The operations that need models or files reach the model cache,
// lexicon assets and custom lexicon through the calling thread's Context
// (KokoroTtsManager binds it) and fail without one. Any number of syntheses
// may run at once; they share the process-wide lexicon cache, array pool and
// voice embeddings.
namespace Murmuro::KokoroSynthesizer {

using Variant = ModelNames::TTS::Variant;

// ---- The pipeline ----

// Files, models and lexicon made ready, the text chunked to the model's token
// window, every chunk synthesised on a thread of its own, then joined,
// post-processed and encoded. `voiceSpeed` below 0.1 counts as 0.1.
// Errors: TTSError (processingFailed for the pipeline's own checks), those of
// the files, models, chunker and voice embeddings, unchanged, and
// CancellationError.
SynthesisResult synthesizeDetailed(const std::string& text, const std::string& voice, float voiceSpeed,
    std::optional<Variant> variantPreference, const std::vector<TtsPhoneticOverride>& phoneticOverrides, bool deEss,
    const Platform::CancellationToken& cancellation = {});

// synthesizeDetailed's WAV bytes alone.
std::vector<std::uint8_t> synthesize(const std::string& text, const std::string& voice, float voiceSpeed,
    std::optional<Variant> variantPreference, const std::vector<TtsPhoneticOverride>& phoneticOverrides, bool deEss,
    const Platform::CancellationToken& cancellation = {});

// Both capacities are the preferred variant's token length; without a
// preference, short is the 5-second and long the 15-second model's.
TokenCapacities capacities(std::optional<Variant> preference, const Platform::CancellationToken& cancellation = {});

// The token budget of one chunk: capacities(preference).long_.
int tokenBudget(std::optional<Variant> preference, const Platform::CancellationToken& cancellation = {});

// Boundary id 0, the ids of the phonemes the vocabulary knows (others are
// skipped with a warning), boundary id 0.
std::vector<std::int32_t> phonemesToInputIds(
    const std::vector<std::string>& phonemes, const KokoroVocabulary::Vocabulary& vocabulary);
std::vector<std::int32_t> phonemesToInputIds(
    const std::vector<std::string>& phonemes, const Platform::CancellationToken& cancellation = {});

// ---- The steps of the pipeline, exposed for their tests ----

// The model a chunk of `tokenCount` input ids runs on. Throws
// TTSError::processingFailed when it fits no allowed variant.
Variant selectVariant(int tokenCount, std::optional<Variant> preference, const TokenCapacities& capacities);

// The chunks with their input ids and templates, in order. Throws what
// selectVariant throws.
std::vector<ChunkEntry> buildChunkEntries(const std::vector<TextChunk>& chunks,
    const KokoroVocabulary::Vocabulary& vocabulary, std::optional<Variant> preference,
    const TokenCapacities& capacities);

// Tops the shared array pool up with the arrays the chunks will hold at once.
void preallocateArrays(const std::vector<ChunkEntry>& entries, int referenceDimension);

// Runs every entry on a thread of its own, each with the caller's Context
// bound, and returns the results in the order they finished. The first
// failure cancels the others, waits for them, and is thrown.
std::vector<ChunkSynthesisResult> runChunks(const std::vector<ChunkEntry>& entries,
    const std::map<int, VoiceEmbeddingData>& referenceVectors, const Platform::CancellationToken& cancellation = {});

// ---- One chunk ----

struct ChunkAudio {
    // The model's valid samples at 24 kHz.
    std::vector<float> samples;
    // Seconds the prediction took.
    double predictionTime = 0.0;
};

// Runs one chunk through the variant's model with inputs rented from the
// shared pool (and given back on every path past the prediction). At most
// `targetTokens` input ids. Errors: those of the model and the pool,
// TTSError::processingFailed when the output has no usable "audio", and
// CancellationError.
ChunkAudio synthesizeChunk(const TextChunk& chunk, std::vector<std::int32_t> inputIds, Variant variant,
    int targetTokens, const std::vector<float>& referenceVector, const Platform::CancellationToken& cancellation = {});

// ---- Joining ----

// Appends `next` to `joined`, blending their last and first
// min(192, both lengths) samples with a linear crossfade.
void appendCrossfaded(std::vector<float>& joined, const std::vector<float>& next);

// The chunk results (in any order) made into the finished result: joined
// with crossfades or pauses, peak-normalised, de-essed when asked, encoded,
// described, and finally changed in speed. `variantFootprints` are the bytes
// of the model packages used. Throws TTSError::processingFailed when there
// are no samples at all.
SynthesisResult joinChunks(std::vector<ChunkSynthesisResult> results, const std::vector<ChunkEntry>& entries,
    const LexiconCache::Metrics& lexiconMetrics, std::map<Variant, std::int64_t> variantFootprints, bool deEss,
    float voiceSpeed);

// Bytes on disk of the cached package of every variant the entries use; a
// variant whose folder cannot be located has no entry.
std::map<Variant, std::int64_t> variantFootprints(const std::vector<ChunkEntry>& entries);

// The samples at another speed, by repeating each sample (slower) or keeping
// every n-th (faster); factors near 1, and those between about 0.67 and 2,
// change nothing. A factor below 0.1 counts as 0.1.
std::vector<float> adjustSamples(const std::vector<float>& samples, float factor);

} // namespace Murmuro::KokoroSynthesizer
