/*
 * Turns text into audio for one voice. synthesizeDetailed first makes sure the model, vocabulary,
 * dictionaries and voice file are in place. It then splits the text into phoneme chunks and
 * converts each chunk to input ids, choosing a model variant from the id count. Next it prepares
 * one voice vector per distinct id count and preallocates pool arrays. Finally it runs every chunk
 * on its own thread and joins the results. The caller's Context is read on the calling thread and
 * rebound in each worker thread. LinkedStopSource lets one failed chunk or lookup stop its
 * siblings, while the caller's token can still stop everything.
 */
#include "Murmuro/kokoro/KokoroModelCache.h"
#include "Murmuro/kokoro/KokoroSynthesizer.h"
#include "Murmuro/kokoro/KokoroVariantLabel.h"
#include "Murmuro/kokoro/MultiArrayPool.h"
#include "Murmuro/kokoro/TtsResourceDownloader.h"
#include "Murmuro/tts-text/KokoroChunker.h"
#include "Murmuro/tts-text/MultilingualG2PLanguage.h"
#include "Murmuro/tts-text/MultilingualG2PModel.h"
#include "Murmuro/tts-text/TTSError.h"
#include "Platform/text/Graphemes.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <stop_token>
#include <thread>

namespace Murmuro::KokoroSynthesizer {

namespace {

// Chunks that fit this many ids stay on the 5-second model even when the
// 15-second one is allowed: it is much cheaper to run.
constexpr int shortVariantTokenThreshold = 71;

// Writes one double through a printf pattern into a 64-byte buffer; snprintf truncates longer
// output rather than writing past the buffer.
std::string pipelineFormatted(const char* format, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

std::string characterCount(const std::string& text)
{
    // Counts grapheme clusters rather than bytes, so a multi-byte character or a combining
    // sequence counts as one in the log lines.
    return std::to_string(Platform::text::graphemeClusters(text).size());
}

// A stop source that also stops when the caller's token does.
class LinkedStopSource {
public:
    // If the parent is already stopped, std::stop_callback runs the forwarding lambda during
    // construction, so token() comes back already stopped.
    explicit LinkedStopSource(const Platform::CancellationToken& parent)
        : link_(parent.stopToken(), [this] { source_.request_stop(); })
    {
    }

    // Stopped by cancel() or by the parent token, whichever comes first.
    Platform::CancellationToken token() const { return Platform::CancellationToken(source_.get_token()); }
    void cancel() { source_.request_stop(); }

private:
    // Declared before link_ so it is constructed before the callback can fire, and destroyed after
    // link_ deregisters it; swapping the two fields would let a parent stop reach an unconstructed
    // or destroyed source.
    std::stop_source source_;
    std::stop_callback<std::function<void()>> link_;
};

KokoroModelCache& pipelineModelCache()
{
    // The model cache comes from the thread's bound Context; without one nothing downstream can
    // run, so this throws instead of returning.
    const auto& cache = Context::current().modelCache;
    if (!cache) {
        throw TTSError::processingFailed("KokoroSynthesizer requires a model cache context. Use KokoroTtsManager or "
                                         "withModelCache(_:operation:).");
    }
    return *cache;
}

std::optional<MultilingualG2PLanguage> multilingualLanguage(const std::string& voice)
{
    // American and British English map to nullopt, so no multilingual language reaches the chunker
    // and the multilingual G2P models are not loaded for them.
    const auto language = fromKokoroVoice(voice);
    if (language == MultilingualG2PLanguage::americanEnglish || language == MultilingualG2PLanguage::britishEnglish) {
        return std::nullopt;
    }
    return language;
}

void logRequest(const std::string& text, std::optional<Variant> preference)
{
    logger().info("Starting synthesis: '" + text + "'");
    logger().info("Input length: " + characterCount(text) + " characters");
    logger().info(std::string("Variant preference requested: ")
        + (preference ? kokoroVariantLabel(*preference) : std::string("automatic")));
}

// A voice file that cannot be fetched here is not fatal: the voice
// embeddings fall back to the default voice later.
void tryEnsureVoiceFile(const std::string& voice, const Platform::CancellationToken& cancellation)
{
    // A payload already cached means the file was read in this process, so no download is
    // attempted.
    if (isVoiceEmbeddingPayloadCached(voice)) {
        return;
    }
    // Cancellation still propagates; every other std::exception from the download is dropped here.
    try {
        TtsResourceDownloader::ensureVoiceEmbedding(voice, cancellation);
    } catch (const Platform::CancellationError&) {
        throw;
    } catch (const std::exception&) {
    }
}

// Collects every phoneme key of the vocabulary, ignoring the ids, as the allowed set handed to the
// chunker.
PhonemeSet allowedPhonemes(const KokoroVocabulary::Vocabulary& vocabulary)
{
    PhonemeSet phonemes;
    for (const auto& [phoneme, id] : vocabulary) {
        phonemes.insert(phoneme);
    }
    return phonemes;
}

std::vector<TextChunk> chunkText(const std::string& text, const KokoroVocabulary::Vocabulary& vocabulary,
    const TokenCapacities& capacities, const std::vector<TtsPhoneticOverride>& phoneticOverrides,
    std::optional<MultilingualG2PLanguage> language)
{
    const auto& lexicon = LexiconCache::shared();
    const auto wordToPhonemes = lexicon.wordToPhonemesSnapshot();
    const auto caseSensitive = lexicon.caseSensitiveWordToPhonemesSnapshot();
    const auto customLexicon = Context::current().customLexicon;
    // Chunks are sized to the long capacity; buildChunkEntries later picks the 5-second variant
    // for chunks small enough. With a preference both capacities are equal, so this is the
    // preferred variant's length.
    return KokoroChunker::chunk(text, *wordToPhonemes, *caseSensitive, customLexicon.get(), capacities.long_, false,
        allowedPhonemes(vocabulary), phoneticOverrides, language);
}

ChunkSynthesisResult synthesizeEntry(std::size_t index, std::size_t count, const ChunkEntry& entry,
    const std::vector<float>& referenceVector, const Platform::CancellationToken& cancellation)
{
    // Logs count from one, but the result keeps the zero-based index because results reach the
    // collector in finish order, not chunk order.
    const auto number = std::to_string(index + 1);
    const ChunkInfoTemplate& info = entry.template_;
    logger().info(
        "Processing chunk " + number + "/" + std::to_string(count) + ": " + std::to_string(info.wordCount) + " words");
    logger().info("Chunk " + number + " text: '" + info.text + "'");
    logger().info("Chunk " + number + " using Kokoro " + kokoroVariantLabel(info.variant) + " model");
    ChunkAudio audio
        = synthesizeChunk(entry.chunk, entry.inputIds, info.variant, info.targetTokens, referenceVector, cancellation);
    return { static_cast<int>(index), std::move(audio.samples), audio.predictionTime };
}

const std::vector<float>& referenceVectorFor(
    const ChunkEntry& entry, const std::map<int, VoiceEmbeddingData>& referenceVectors)
{
    // Vectors are keyed by the full id count including both pad ids, the same key
    // prepareVoiceEmbeddingCache uses.
    const auto found = referenceVectors.find(static_cast<int>(entry.inputIds.size()));
    if (found == referenceVectors.end()) {
        throw TTSError::processingFailed(
            "No voice embedding prepared for " + std::to_string(entry.inputIds.size()) + " input ids");
    }
    return found->second.vector;
}

// What the chunk threads hand back: results as they finish, and the first
// failure.
class ChunkCollector {
public:
    // Called from worker threads as each chunk finishes, so results_ is in completion order.
    void add(ChunkSynthesisResult result)
    {
        const std::lock_guard lock(mutex_);
        results_.push_back(std::move(result));
    }

    // True for the first failure only.
    bool fail(std::exception_ptr failure)
    {
        const std::lock_guard lock(mutex_);
        // Later failures are discarded. Only the first caller cancels the siblings, and their
        // resulting cancellation errors arrive here and are ignored.
        if (failure_) {
            return false;
        }
        failure_ = std::move(failure);
        return true;
    }

    // Rethrows the recorded failure even when other chunks succeeded, so partial audio is never
    // returned. Call it only after every worker has finished.
    std::vector<ChunkSynthesisResult> take()
    {
        const std::lock_guard lock(mutex_);
        if (failure_) {
            std::rethrow_exception(failure_);
        }
        return std::move(results_);
    }

private:
    std::mutex mutex_;
    std::vector<ChunkSynthesisResult> results_;
    std::exception_ptr failure_;
};

} // namespace

// The steps run in dependency order. Files and models must exist before the vocabulary and
// capacities are read, and the capacities decide chunk size. The entries' id counts then decide
// which voice vectors and pool arrays are prepared, and only after that do the chunks run.
SynthesisResult synthesizeDetailed(const std::string& text, const std::string& voice, float voiceSpeed,
    std::optional<Variant> variantPreference, const std::vector<TtsPhoneticOverride>& phoneticOverrides, bool deEss,
    const Platform::CancellationToken& cancellation)
{
    logRequest(text, variantPreference);
    ensureRequiredFiles(cancellation);
    tryEnsureVoiceFile(voice, cancellation);
    const auto language = multilingualLanguage(voice);
    if (language) {
        MultilingualG2PModel::shared().ensureModelsAvailable();
    }
    loadModel(variantPreference, cancellation);
    loadSimplePhonemeDictionary(cancellation);
    validateTextHasDictionaryCoverage(text, cancellation);
    KokoroModelCache& modelCache = pipelineModelCache();
    const auto vocabulary = KokoroVocabulary::shared().getVocabulary(cancellation);
    const TokenCapacities tokenCapacities = capacities(variantPreference, cancellation);
    // Read before chunking and passed through to joinChunks.
    const LexiconCache::Metrics metrics = LexiconCache::shared().metrics();

    const auto chunks = chunkText(text, vocabulary, tokenCapacities, phoneticOverrides, language);
    // An empty chunk list is reported as an error rather than producing silent audio.
    if (chunks.empty()) {
        throw TTSError::processingFailed("No valid words found in text");
    }
    const auto entries = buildChunkEntries(chunks, vocabulary, variantPreference, tokenCapacities);
    const int referenceDimension = modelCache.referenceEmbeddingDimension(cancellation);
    const auto referenceVectors = prepareVoiceEmbeddingCache(voice, entries, referenceDimension);
    preallocateArrays(entries, referenceDimension);

    auto results = runChunks(entries, referenceVectors, cancellation);
    return joinChunks(std::move(results), entries, metrics, variantFootprints(entries), deEss, voiceSpeed);
}

std::vector<std::uint8_t> synthesize(const std::string& text, const std::string& voice, float voiceSpeed,
    std::optional<Variant> variantPreference, const std::vector<TtsPhoneticOverride>& phoneticOverrides, bool deEss,
    const Platform::CancellationToken& cancellation)
{
    // The timing covers the whole pipeline, including file checks and model loading, not only
    // inference.
    const auto start = std::chrono::steady_clock::now();
    SynthesisResult result
        = synthesizeDetailed(text, voice, voiceSpeed, variantPreference, phoneticOverrides, deEss, cancellation);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    logger().info("Total synthesis time: " + pipelineFormatted("%.3f", elapsed.count()) + "s for "
        + characterCount(text) + " characters");
    // Only the audio bytes are returned; the rest of the detailed result is dropped.
    return std::move(result.audio);
}

// With a preference, only that variant's length is looked up and it fills both fields. Otherwise
// the 15-second length is looked up on an async thread, with the caller's Context rebound, while
// the 5-second one runs here.
TokenCapacities capacities(std::optional<Variant> preference, const Platform::CancellationToken& cancellation)
{
    if (preference) {
        const int capacity = tokenLength(*preference, cancellation);
        return { capacity, capacity };
    }
    LinkedStopSource stop(cancellation);
    auto longLength = std::async(std::launch::async, [context = Context::current(), token = stop.token()] {
        const Context::Binding binding(context);
        return tokenLength(Variant::fifteenSecond, token);
    });
    int shortLength = 0;
    try {
        shortLength = tokenLength(Variant::fiveSecond, cancellation);
    } catch (...) {
        stop.cancel();
        longLength.wait();
        throw;
    }
    // get() rethrows the long lookup's error if that lookup failed.
    return { shortLength, longLength.get() };
}

int tokenBudget(std::optional<Variant> preference, const Platform::CancellationToken& cancellation)
{
    const TokenCapacities tokenCapacities = capacities(preference, cancellation);
    // Only an explicit 5-second preference gets the short capacity; automatic selection budgets
    // with the long one, as chunkText does.
    return preference == Variant::fiveSecond ? tokenCapacities.short_ : tokenCapacities.long_;
}

std::vector<std::int32_t> phonemesToInputIds(
    const std::vector<std::string>& phonemes, const KokoroVocabulary::Vocabulary& vocabulary)
{
    // Each id list begins and ends with id 0, so its size is the phoneme count plus two: three
    // known phonemes give [0, a, b, c, 0], size 5. Unknown phonemes are logged and skipped, which
    // shrinks the count.
    std::vector<std::int32_t> ids { 0 };
    ids.reserve(phonemes.size() + 2);
    for (const auto& phoneme : phonemes) {
        const auto found = vocabulary.find(phoneme);
        if (found == vocabulary.end()) {
            logger().warning("Missing phoneme in vocab: '" + phoneme + "'");
            continue;
        }
        ids.push_back(found->second);
    }
    ids.push_back(0);
    return ids;
}

std::vector<std::int32_t> phonemesToInputIds(
    const std::vector<std::string>& phonemes, const Platform::CancellationToken& cancellation)
{
    return phonemesToInputIds(phonemes, KokoroVocabulary::shared().getVocabulary(cancellation));
}

// Example with short=80, long=240 and no preference. 60 ids gives 5-second, since 60 <= min(80,
// 71). 75 ids gives 15-second even though 75 fits the short capacity, because the threshold is 71.
// 250 ids throws.
Variant selectVariant(int tokenCount, std::optional<Variant> preference, const TokenCapacities& capacities)
{
    const auto count = std::to_string(tokenCount);
    // A preferred variant is never swapped for another; a chunk too long for it throws.
    if (preference) {
        const int capacity = capacities.capacity(*preference);
        if (tokenCount <= capacity) {
            return *preference;
        }
        throw TTSError::processingFailed("Chunk token count " + count + " exceeds " + kokoroVariantLabel(*preference)
            + " capacity " + std::to_string(capacity));
    }
    const auto shortCapacity = std::to_string(capacities.short_);
    const auto longCapacity = std::to_string(capacities.long_);
    if (capacities.long_ < tokenCount) {
        throw TTSError::processingFailed("Chunk token count " + count
            + " exceeds supported capacities (short=" + shortCapacity + ", long=" + longCapacity + ")");
    }
    // The threshold never exceeds the short capacity, so a chunk sent to the 5-second model always
    // fits it.
    const int threshold = std::min(capacities.short_, shortVariantTokenThreshold);
    if (tokenCount <= threshold) {
        return Variant::fiveSecond;
    }
    logger().notice("Promoting chunk to Kokoro 15s variant: token count " + count + " exceeds short threshold="
        + std::to_string(threshold) + " (short capacity=" + shortCapacity + ", long capacity=" + longCapacity + ")");
    return Variant::fifteenSecond;
}

// Produces one entry per chunk, in chunk order. The first chunk that no variant fits throws, and
// no entries are returned.
std::vector<ChunkEntry> buildChunkEntries(const std::vector<TextChunk>& chunks,
    const KokoroVocabulary::Vocabulary& vocabulary, std::optional<Variant> preference,
    const TokenCapacities& capacities)
{
    std::vector<ChunkEntry> entries;
    entries.reserve(chunks.size());
    for (std::size_t index = 0; index < chunks.size(); ++index) {
        const TextChunk& chunk = chunks[index];
        auto ids = phonemesToInputIds(chunk.phonemes, vocabulary);
        const auto idCount = static_cast<int>(ids.size());
        const Variant variant = selectVariant(idCount, preference, capacities);
        const int targetTokens = capacities.capacity(variant);
        // tokenCount equals idCount here, because selectVariant only returns a variant whose
        // capacity holds the ids.
        ChunkInfoTemplate info {
            .index = static_cast<int>(index),
            .text = chunk.text,
            .wordCount = static_cast<int>(chunk.words.size()),
            .words = chunk.words,
            .atoms = chunk.atoms,
            .pauseAfterMs = chunk.pauseAfterMs,
            .tokenCount = std::min(targetTokens, idCount),
            .variant = variant,
            .targetTokens = targetTokens,
        };
        entries.push_back(ChunkEntry { chunk, std::move(ids), std::move(info) });
    }
    if (entries.size() == 1) {
        logger().info("Text fits in single chunk");
    } else {
        logger().info("Text split into " + std::to_string(entries.size()) + " chunks");
    }
    return entries;
}

// Warms the shared pool for every chunk: one float32 [1, 9] array, one float32 array of the
// reference width, and two int32 arrays per chunk, grouped by target length.
void preallocateArrays(const std::vector<ChunkEntry>& entries, int referenceDimension)
{
    using Platform::ml::DataType;
    auto& pool = MultiArrayPool::shared();
    // At least one array of each kind is reserved, even for an empty entry list.
    const int perChunk = std::max(static_cast<int>(entries.size()), 1);
    pool.preallocate({ 1, 9 }, DataType::float32, perChunk, true);
    // Counts chunks per target length. For example, two chunks at 71 and one at 240 preallocate
    // four [1, 71] arrays and two [1, 240] arrays.
    std::map<int, int> entriesByTarget;
    for (const ChunkEntry& entry : entries) {
        ++entriesByTarget[entry.template_.targetTokens];
    }
    for (const auto& [targetTokens, count] : entriesByTarget) {
        // "input_ids" and "attention_mask" of every chunk of that length.
        pool.preallocate({ 1, targetTokens }, DataType::int32, std::max(2 * count, 1), false);
    }
    pool.preallocate({ 1, referenceDimension }, DataType::float32, perChunk, false);
}

// Starts one jthread per entry before any is joined. Each worker rebinds the caller's Context,
// finds its voice vector and synthesizes with the linked token. An error is recorded, and the
// first one cancels the others.
std::vector<ChunkSynthesisResult> runChunks(const std::vector<ChunkEntry>& entries,
    const std::map<int, VoiceEmbeddingData>& referenceVectors, const Platform::CancellationToken& cancellation)
{
    logger().info("Starting audio inference across " + std::to_string(entries.size()) + " chunk(s)");
    LinkedStopSource stop(cancellation);
    ChunkCollector collector;
    {
        std::vector<std::jthread> workers;
        workers.reserve(entries.size());
        const Context context = Context::current();
        // Captures entries, referenceVectors and collector by reference, which stays valid only
        // because every jthread is joined before the enclosing block ends.
        const auto work = [&](std::size_t index) {
            const Context::Binding binding(context);
            try {
                // A missing vector is thrown inside the try as well; an exception leaving a thread
                // function would call std::terminate.
                const auto& vector = referenceVectorFor(entries[index], referenceVectors);
                collector.add(synthesizeEntry(index, entries.size(), entries[index], vector, stop.token()));
            } catch (...) {
                if (collector.fail(std::current_exception())) {
                    stop.cancel();
                }
            }
        };
        try {
            for (std::size_t index = 0; index < entries.size(); ++index) {
                workers.emplace_back(work, index);
            }
        } catch (...) {
            // No thread for a chunk: stop the ones already running before
            // they are joined.
            stop.cancel();
            throw;
        }
    } // every worker has finished here
    // Returns the results in completion order, or rethrows the first chunk failure.
    return collector.take();
}

} // namespace Murmuro::KokoroSynthesizer
