/*
 * Runs one transcription. Mel features, either extracted from samples or supplied directly, go
 * through the audio encoder in 100-frame windows, and the resulting 1024-wide vectors replace the
 * audio placeholder tokens in the embedded chat prompt. A stateful decoder is then prefilled with
 * the whole prompt and stepped one greedy token at a time until an end token appears or the budget
 * runs out. The tokens become vocabulary strings, the strings become bytes through the inverse
 * GPT-2 byte table, and the result is trimmed. The model set sits behind a mutex-guarded
 * shared_ptr, so each call keeps the set it started with even if models are reloaded meanwhile.
 */
#include "Murmuro/streaming/Qwen3AsrManager.h"

#include "Murmuro/shared/AppLogger.h"
#include "Murmuro/streaming/Qwen3AsrError.h"
#include "Platform/ml/FeatureProvider.h"
#include "Platform/text/FixedDecimal.h"
#include "Platform/text/Graphemes.h"
#include "Platform/text/TrimmedText.h"
#include "Platform/text/UnicodeScalars.h"
#include "Platform/text/ValidUtf8.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace Murmuro {

namespace {

using Platform::ml::DataType;
using Platform::ml::FeatureMap;
using Platform::ml::FeatureValue;
using Platform::ml::MultiArray;
using Platform::text::fixedDecimal;
using Clock = std::chrono::steady_clock;
using Language = Qwen3AsrConfig::Language;

constexpr std::int64_t kQwen3Hidden = Qwen3AsrConfig::hiddenSize;
constexpr std::int64_t kQwen3HeadDim = Qwen3AsrConfig::headDim;
constexpr std::int64_t kQwen3MelBins = Qwen3AsrConfig::numMelBins;
constexpr std::int64_t kQwen3Window = Qwen3AsrConfig::melWindowSize;
// Written into the prefill mask at the positions a row may not attend to.
constexpr float kQwen3Masked = -1000000000.0f;

const AppLogger& qwen3ManagerLogger()
{
    static const AppLogger instance("Murmuro", "Qwen3AsrManager");
    return instance;
}

double qwen3SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Raw float view of an array's storage; used only on arrays created here as float32, or checked to
// be dense float32.
float* qwen3Floats(const MultiArray& array)
{
    return static_cast<float*>(array.dataPointer());
}

// The inverse of GPT-2's byte-to-unicode table, by code point; -1 where no
// byte maps. Printable bytes stand for themselves, the other 68 for 256…323.
const std::array<std::int16_t, 324>& bpeUnicodeToByte()
{
    // Walks bytes 0…255 in order. Printable bytes map from their own code point; the rest take
    // 256, 257, … in ascending byte order. Example: byte 0 sits at 256, the space byte 32 at 288
    // and byte 173 at 323.
    static const std::array<std::int16_t, 324> table = [] {
        std::array<std::int16_t, 324> bytes;
        bytes.fill(-1);
        std::int16_t next = 256;
        for (std::int16_t byte = 0; byte < 256; ++byte) {
            const bool printable = (byte >= 33 && byte <= 126) || (byte >= 161 && byte <= 172) || byte >= 174;
            bytes[static_cast<std::size_t>(printable ? byte : next++)] = byte;
        }
        return bytes;
    }();
    return table;
}

// The joined text without its non-ASCII characters; a character is ASCII
// when it is one scalar below 128, or a carriage return with its line feed.
std::string asciiOnly(const std::string& text)
{
    // Works on grapheme clusters, so a multi-byte character or a combining sequence is dropped
    // whole. "\r\n" is one cluster of two bytes, which is why it needs its own case.
    std::string ascii;
    for (const std::string& character : Platform::text::graphemeClusters(text)) {
        if ((character.size() == 1 && static_cast<unsigned char>(character[0]) < 128) || character == "\r\n") {
            ascii += character;
        }
    }
    return ascii;
}

// The index of the largest of the first vocabSize logits; the lowest one
// among equal maxima.
std::int32_t argmaxToken(const MultiArray& logits)
{
    const std::int64_t count = Qwen3AsrConfig::vocabSize;
    std::vector<float> copied;
    const float* values = nullptr;
    // Reads the logits in place when they are dense float32 with enough values; any other type or
    // layout is copied through leadingFloats first.
    if (logits.dataType() == DataType::float32 && logits.isDense() && logits.count() >= count) {
        values = qwen3Floats(logits);
    } else {
        copied = logits.leadingFloats(count);
        values = copied.data();
    }
    std::int64_t best = 0;
    // The strict comparison keeps the earliest index among equal maxima.
    for (std::int64_t i = 1; i < count; ++i) {
        if (values[i] > values[best]) {
            best = i;
        }
    }
    return static_cast<std::int32_t>(best);
}

MultiArray logitsOf(const Platform::ml::FeatureProvider& output)
{
    const auto logits = output.featureValue("logits");
    if (!logits) {
        throw Qwen3AsrError::decoderFailed("Missing logits from stateful decoder");
    }
    return logits->multiArrayValue();
}

bool isEndToken(std::int32_t token)
{
    // Both the im_end id and the other end-of-sequence id stop generation.
    return Qwen3AsrConfig::eosTokenIds.count(token) > 0;
}

} // namespace

Qwen3AsrManager::Qwen3AsrManager() = default;

Qwen3AsrManager::Qwen3AsrManager(Qwen3AsrModels models)
    : models_(std::make_shared<const Qwen3AsrModels>(std::move(models)))
{
}

void Qwen3AsrManager::loadModels(const std::filesystem::path& directory, Platform::ml::ComputeUnits computeUnits)
{
    // Loads outside the lock, so currentModels() is not blocked during a slow load; only the
    // pointer swap is guarded. If the load throws, the previous models stay in place.
    auto models = std::make_shared<const Qwen3AsrModels>(Qwen3AsrModels::load(directory, computeUnits));
    {
        const std::lock_guard lock(modelsMutex_);
        models_ = std::move(models);
    }
    qwen3ManagerLogger().info("Qwen3-ASR models (2-model pipeline) loaded successfully");
}

// Returns a shared reference, so a caller keeps the models it got even if loadModels swaps them
// afterwards.
std::shared_ptr<const Qwen3AsrModels> Qwen3AsrManager::currentModels() const
{
    const std::lock_guard lock(modelsMutex_);
    return models_;
}

std::string Qwen3AsrManager::transcribe(std::span<const float> audioSamples, const std::optional<std::string>& language,
    std::int64_t maxNewTokens, const Platform::CancellationToken& token)
{
    // Held for the whole call, covering both the mel extraction and the transcription.
    const std::lock_guard call(callMutex_);
    const Rows mel = melExtractor.compute(audioSamples);
    // An empty mel result fails here, before any model runs.
    if (mel.empty()) {
        throw Qwen3AsrError::generationFailed("Audio too short to extract mel spectrogram");
    }
    return transcribeMel(mel, language, maxNewTokens, token);
}

std::string Qwen3AsrManager::transcribe(std::span<const float> audioSamples,
    std::optional<Qwen3AsrConfig::Language> language, std::int64_t maxNewTokens,
    const Platform::CancellationToken& token)
{
    // Passes the English name, which transcribeMel maps back through Qwen3AsrConfig::from
    // case-insensitively.
    const std::optional<std::string> name
        = language ? std::optional(Qwen3AsrConfig::englishName(*language)) : std::nullopt;
    return transcribe(audioSamples, name, maxNewTokens, token);
}

std::string Qwen3AsrManager::transcribe(std::span<const float> audioSamples, std::nullopt_t, std::int64_t maxNewTokens,
    const Platform::CancellationToken& token)
{
    // A bare std::nullopt would convert equally well to both optional forms; this overload takes
    // it and means no language.
    return transcribe(audioSamples, std::optional<std::string>(), maxNewTokens, token);
}

std::string Qwen3AsrManager::transcribe(const std::vector<std::vector<float>>& melSpectrogram,
    const std::optional<std::string>& language, std::int64_t maxNewTokens, const Platform::CancellationToken& token)
{
    const std::lock_guard call(callMutex_);
    return transcribeMel(melSpectrogram, language, maxNewTokens, token);
}

std::string Qwen3AsrManager::transcribeMel(const Rows& mel, const std::optional<std::string>& languageText,
    std::int64_t maxNewTokens, const Platform::CancellationToken& token) const
{
    // Takes its own reference to the model set for the rest of the call.
    const auto models = currentModels();
    if (!models) {
        throw Qwen3AsrError::generationFailed("Models not loaded");
    }
    const Clock::time_point start = Clock::now();
    std::optional<Language> language;
    // An unrecognised name is logged and treated as no language, so the prompt gets no instruction
    // tokens; it does not throw.
    if (languageText) {
        language = Qwen3AsrConfig::from(*languageText);
        if (!language) {
            qwen3ManagerLogger().error("Unknown language '" + *languageText + "', using automatic detection");
        }
    }
    const Rows features = encodeAudio(mel, *models, token);
    const double audioSeconds = qwen3SecondsSince(start);

    // One audio placeholder per encoder vector, so embedAndMerge replaces each placeholder with
    // exactly one vector.
    const std::vector<std::int32_t> prompt = buildPromptTokens(static_cast<std::int64_t>(features.size()), language);
    const Clock::time_point embedStart = Clock::now();
    const Rows embeddings = embedAndMerge(prompt, features, *models);
    const double embedSeconds = qwen3SecondsSince(embedStart);

    const Clock::time_point generateStart = Clock::now();
    const std::vector<std::int32_t> tokens
        = generate(embeddings, static_cast<std::int64_t>(prompt.size()), maxNewTokens, *models, token);
    const double generateSeconds = qwen3SecondsSince(generateStart);

    std::string text = decodeTokens(tokens, models->vocabulary);
    qwen3ManagerLogger().debug("Timing: audio=" + fixedDecimal(audioSeconds, 2)
        + "s embed=" + fixedDecimal(embedSeconds, 2) + "s gen=" + fixedDecimal(generateSeconds, 2)
        + "s total=" + fixedDecimal(qwen3SecondsSince(start), 2) + "s prompt=" + std::to_string(prompt.size())
        + " decoded=" + std::to_string(tokens.size()));
    return text;
}

Qwen3AsrManager::Rows Qwen3AsrManager::encodeAudio(
    const Rows& mel, const Qwen3AsrModels& models, const Platform::CancellationToken& token) const
{
    Rows features;
    // The frame count comes from the first band only; no bands, or an empty first band, gives no
    // features.
    if (mel.empty() || mel.front().empty()) {
        return features;
    }
    const auto frames = static_cast<std::int64_t>(mel.front().size());
    // Example: 250 frames give windows starting at 0, 100 and 200, with widths 100, 100 and 50.
    for (std::int64_t start = 0; start < frames; start += kQwen3Window) {
        const std::int64_t width = std::min(frames, start + kQwen3Window) - start;
        const Platform::ml::DictionaryFeatureProvider input(FeatureMap {
            { "mel_input", FeatureValue::withMultiArray(createMelInput(mel, start, width, kQwen3Window)) } });
        const auto output = models.audioEncoder->prediction(input, {}, token);
        const auto audioFeatures = output->featureValue("audio_features");
        if (!audioFeatures) {
            throw Qwen3AsrError::encoderFailed("No audio_features output");
        }
        // A full window yields 13 vectors and a partial one ceil(width / 8). Example: width 50
        // gives (50 + 7) / 8 = 7, so 250 frames give 13 + 13 + 7 = 33 vectors.
        const std::int64_t vectors = width == kQwen3Window
            ? Qwen3AsrConfig::outputFramesPerWindow
            : (width + Qwen3AsrConfig::convDownsampleFactor - 1) / Qwen3AsrConfig::convDownsampleFactor;
        // Reads only the leading vectors·1024 values; anything past them in the encoder output is
        // ignored.
        const std::vector<float> values = audioFeatures->multiArrayValue().leadingFloats(vectors * kQwen3Hidden);
        for (std::int64_t f = 0; f < vectors; ++f) {
            features.emplace_back(values.begin() + f * kQwen3Hidden, values.begin() + (f + 1) * kQwen3Hidden);
        }
    }
    return features;
}

MultiArray Qwen3AsrManager::createMelInput(
    const Rows& mel, std::int64_t offset, std::int64_t windowSize, std::int64_t padTo)
{
    // The array is always padTo frames wide; band b, frame f sits at b·padTo + f.
    MultiArray input({ 1, kQwen3MelBins, padTo }, DataType::float32);
    float* values = qwen3Floats(input);
    // Missing bands, like frames past a short band, stay zero.
    const auto bands = std::min<std::int64_t>(kQwen3MelBins, static_cast<std::int64_t>(mel.size()));
    for (std::int64_t band = 0; band < bands; ++band) {
        const std::vector<float>& row = mel[static_cast<std::size_t>(band)];
        // For a band shorter than the window start this difference is zero or negative, and
        // nothing is copied.
        const auto available = std::min(windowSize, static_cast<std::int64_t>(row.size()) - offset);
        if (available > 0) {
            std::copy_n(row.begin() + offset, available, values + band * padTo);
        }
    }
    return input;
}

std::vector<std::int32_t> Qwen3AsrManager::buildPromptTokens(
    std::int64_t numAudioFrames, std::optional<Qwen3AsrConfig::Language> language)
{
    // Chat layout: a system turn, carrying the instruction only when a language is given; a user
    // turn with audio start, one placeholder per audio vector and audio end; then the opening of
    // the assistant turn. Example: 13 vectors and no language give 3 + 6 + 13 + 6 = 28 tokens, and
    // English adds 9 more.
    std::vector<std::int32_t> tokens { Qwen3AsrConfig::imStartTokenId, Qwen3AsrConfig::systemTokenId,
        Qwen3AsrConfig::newlineTokenId };
    if (language) {
        const auto& instruction = Qwen3AsrConfig::instructionTokens(*language);
        tokens.insert(tokens.end(), instruction.begin(), instruction.end());
    }
    tokens.insert(tokens.end(),
        { Qwen3AsrConfig::imEndTokenId, Qwen3AsrConfig::newlineTokenId, Qwen3AsrConfig::imStartTokenId,
            Qwen3AsrConfig::userTokenId, Qwen3AsrConfig::newlineTokenId, Qwen3AsrConfig::audioStartTokenId });
    // A negative count is clamped to zero placeholders.
    tokens.insert(tokens.end(), static_cast<std::size_t>(std::max<std::int64_t>(0, numAudioFrames)),
        Qwen3AsrConfig::audioTokenId);
    tokens.insert(tokens.end(),
        { Qwen3AsrConfig::audioEndTokenId, Qwen3AsrConfig::imEndTokenId, Qwen3AsrConfig::newlineTokenId,
            Qwen3AsrConfig::imStartTokenId, Qwen3AsrConfig::assistantTokenId, Qwen3AsrConfig::newlineTokenId });
    return tokens;
}

Qwen3AsrManager::Rows Qwen3AsrManager::embedAndMerge(
    std::span<const std::int32_t> promptTokens, const Rows& audioFeatures, const Qwen3AsrModels& models)
{
    // Embeds every prompt token, placeholders included, before the placeholder rows are
    // overwritten.
    Rows embeddings = models.embeddingWeights->embeddings(promptTokens);
    std::size_t next = 0;
    // Fills placeholders in order and stops when either side runs out: surplus placeholders keep
    // their table embedding, and surplus features are dropped.
    for (std::size_t position = 0; position < promptTokens.size() && next < audioFeatures.size(); ++position) {
        if (promptTokens[position] == Qwen3AsrConfig::audioTokenId) {
            embeddings[position] = audioFeatures[next++];
        }
    }
    return embeddings;
}

MultiArray Qwen3AsrManager::createBatchedHiddenArray(const Rows& embeddings, std::int64_t seqLen)
{
    // Precondition: at least seqLen rows. Each row copies at most 1024 values into row·1024; a
    // shorter row leaves the rest of its slot unwritten.
    MultiArray hidden({ 1, seqLen, kQwen3Hidden }, DataType::float32);
    float* values = qwen3Floats(hidden);
    for (std::int64_t row = 0; row < seqLen; ++row) {
        const std::vector<float>& embedding = embeddings[static_cast<std::size_t>(row)];
        std::copy_n(embedding.begin(),
            std::min<std::int64_t>(kQwen3Hidden, static_cast<std::int64_t>(embedding.size())),
            values + row * kQwen3Hidden);
    }
    return hidden;
}

MultiArray Qwen3AsrManager::createBatchedPositionArray(std::span<const float> values, std::int64_t seqLen)
{
    MultiArray positions({ 1, seqLen, kQwen3HeadDim }, DataType::float32);
    // Precondition: values holds at least seqLen·128 floats.
    std::copy_n(values.begin(), seqLen * kQwen3HeadDim, qwen3Floats(positions));
    return positions;
}

MultiArray Qwen3AsrManager::createPrefillMask(std::int64_t seqLen)
{
    // Row i gets kQwen3Masked in columns i+1…seqLen−1, the cells after the diagonal; cells up to
    // the diagonal are not written. Example for seqLen 3: row 0 masks columns 1 and 2, row 1 masks
    // column 2, row 2 masks none.
    MultiArray mask({ 1, 1, seqLen, seqLen }, DataType::float32);
    float* values = qwen3Floats(mask);
    for (std::int64_t i = 0; i < seqLen; ++i) {
        std::fill(values + i * seqLen + i + 1, values + (i + 1) * seqLen, kQwen3Masked);
    }
    return mask;
}

MultiArray Qwen3AsrManager::createDecodeMask(std::int64_t endStep)
{
    // One query row spanning every cached position so far; this code writes no values into it.
    return MultiArray({ 1, 1, 1, endStep }, DataType::float32);
}

std::vector<std::int32_t> Qwen3AsrManager::generate(const Rows& initialEmbeddings, std::int64_t promptLength,
    std::int64_t maxNewTokens, const Qwen3AsrModels& models, const Platform::CancellationToken& token) const
{
    const Platform::ml::Model& decoder = *models.decoderStateful;
    // A fresh state per call, so each generation starts with an empty key-value cache.
    const std::unique_ptr<Platform::ml::ModelState> state = decoder.makeState(token);
    if (promptLength < 1) {
        throw Qwen3AsrError::generationFailed("Empty prompt");
    }
    // New tokens allowed: the cache room left after the prompt, capped by maxNewTokens; the token
    // from the prefill counts toward it. Example: a 37-token prompt with maxNewTokens 200 gives
    // min(475, 200) = 200. A 512-token prompt, or maxNewTokens 0, throws.
    const std::int64_t budget = std::min(Qwen3AsrConfig::maxCacheSeqLen - promptLength, maxNewTokens);
    if (budget < 1) {
        throw Qwen3AsrError::generationFailed("Prompt length " + std::to_string(promptLength)
            + " exceeds cache capacity " + std::to_string(Qwen3AsrConfig::maxCacheSeqLen));
    }

    const Clock::time_point prefillStart = Clock::now();
    // Rotary rows for positions 0…promptLength−1, matching the prompt rows fed to the prefill.
    const auto [cosRows, sinRows] = rope.computeRange(0, promptLength);
    const Platform::ml::DictionaryFeatureProvider prefill(FeatureMap {
        { "hidden_states", FeatureValue::withMultiArray(createBatchedHiddenArray(initialEmbeddings, promptLength)) },
        { "position_cos", FeatureValue::withMultiArray(createBatchedPositionArray(cosRows, promptLength)) },
        { "position_sin", FeatureValue::withMultiArray(createBatchedPositionArray(sinRows, promptLength)) },
        { "attention_mask", FeatureValue::withMultiArray(createPrefillMask(promptLength)) },
    });
    const std::int32_t first = argmaxToken(logitsOf(*decoder.prediction(prefill, *state, {}, token)));

    // Allocated once and refilled in place on each decoding step.
    const MultiArray hidden({ 1, 1, kQwen3Hidden }, DataType::float32);
    const MultiArray stepCos({ 1, 1, kQwen3HeadDim }, DataType::float32);
    const MultiArray stepSin({ 1, 1, kQwen3HeadDim }, DataType::float32);
    qwen3ManagerLogger().debug("Prefill: " + fixedDecimal(qwen3SecondsSince(prefillStart), 3) + "s for "
        + std::to_string(promptLength) + " tokens");
    // An end token straight after the prefill gives an empty result.
    if (isEndToken(first)) {
        return {};
    }
    std::vector<std::int32_t> tokens { first };

    const Clock::time_point decodeStart = Clock::now();
    std::int64_t position = promptLength;
    // Each step feeds the previous token's embedding with the rotary values of the next position.
    // position advances before the mask is built, so the mask covers the prompt plus every token
    // up to this one. Example: with a 28-token prompt, the first step uses position 28 and a mask
    // of width 29.
    for (std::int64_t step = 1; step < budget; ++step) {
        models.embeddingWeights->embedding(tokens.back(), std::span(qwen3Floats(hidden), kQwen3Hidden));
        rope.fill(
            position, std::span(qwen3Floats(stepCos), kQwen3HeadDim), std::span(qwen3Floats(stepSin), kQwen3HeadDim));
        ++position;
        const Platform::ml::DictionaryFeatureProvider input(FeatureMap {
            { "hidden_states", FeatureValue::withMultiArray(hidden) },
            { "position_cos", FeatureValue::withMultiArray(stepCos) },
            { "position_sin", FeatureValue::withMultiArray(stepSin) },
            { "attention_mask", FeatureValue::withMultiArray(createDecodeMask(position)) },
        });
        const std::int32_t next = argmaxToken(logitsOf(*decoder.prediction(input, *state, {}, token)));
        // The end token itself is not kept.
        if (isEndToken(next)) {
            break;
        }
        tokens.push_back(next);
    }
    const double decodeSeconds = qwen3SecondsSince(decodeStart);
    // tokens holds at least the first token here, so the per-token average never divides by zero.
    qwen3ManagerLogger().debug("Decode: " + fixedDecimal(decodeSeconds, 3) + "s for " + std::to_string(tokens.size())
        + " tokens (" + fixedDecimal(decodeSeconds * 1000.0 / static_cast<double>(tokens.size()), 1) + "ms/tok)");
    return tokens;
}

std::string Qwen3AsrManager::decodeTokens(
    std::span<const std::int32_t> tokens, const Qwen3AsrModels::Vocabulary& vocabulary)
{
    // Keeps only what follows the first ASR-text marker; without a marker, all tokens are kept.
    const auto marker = std::find(tokens.begin(), tokens.end(), Qwen3AsrConfig::asrTextTokenId);
    const auto kept = marker == tokens.end() ? tokens.begin() : marker + 1;
    std::string joined;
    for (auto token = kept; token != tokens.end(); ++token) {
        // Ids missing from the vocabulary are skipped.
        if (const auto entry = vocabulary.find(*token); entry != vocabulary.end()) {
            joined += entry->second;
        }
    }
    const auto& byteOf = bpeUnicodeToByte();
    std::string bytes;
    // Maps each scalar back to its byte; scalars past the table, or with no byte, are dropped.
    for (const char32_t scalar : Platform::text::unicodeScalars(joined)) {
        if (scalar < byteOf.size() && byteOf[scalar] >= 0) {
            bytes.push_back(static_cast<char>(byteOf[scalar]));
        }
    }
    // If the bytes are not valid UTF-8, for example a multi-byte character cut short, the result
    // falls back to the ASCII characters of the joined vocabulary strings, not of the bytes.
    const std::string text = Platform::text::isValidUtf8(bytes) ? bytes : asciiOnly(joined);
    return std::string(Platform::text::trimmed(text, Platform::text::TrimmedSet::whitespacesAndNewlines));
}

} // namespace Murmuro
