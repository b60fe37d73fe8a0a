/*
 * Turns a word into IPA characters with a byte-level encoder-decoder. The language prefix and the
 * word are turned into byte tokens, the encoder runs once, and the decoder is rerun greedily until
 * it picks the end token or reaches the step limit. Models load lazily under mutex_ through
 * loadIfNeeded, which both loadedModels and ensureModelsAvailable call. Once loaded, the shared
 * pointers are copied out so predictions run without the lock. The decoded ids go back to bytes,
 * must be valid UTF-8, and are split into grapheme clusters with blank characters removed.
 */
#include "Murmuro/tts-text/MultilingualG2PModel.h"

#include "Murmuro/shared/ModelNames.h"
#include "Murmuro/shared/Repo.h"
#include "Murmuro/tts-text/G2PDecoding.h"
#include "Murmuro/tts-text/MultilingualG2PError.h"
#include "Murmuro/tts-text/SynthesisCacheRoot.h"
#include "Platform/text/Graphemes.h"
#include "Platform/text/UnicodeScalars.h"
#include "Platform/text/ValidUtf8.h"

namespace Murmuro {

namespace {

using Platform::ml::DictionaryFeatureProvider;
using Platform::ml::FeatureValue;
using Platform::ml::MultiArray;

// Each byte becomes its unsigned value plus byteOffset, which keeps ids 0 to 2 free for special
// tokens; "a" (97) becomes 100.
std::vector<std::int32_t> byteTokenIds(const std::string& text)
{
    std::vector<std::int32_t> ids;
    for (const char byte : text)
        ids.push_back(static_cast<std::int32_t>(static_cast<unsigned char>(byte)) + MultilingualG2PModel::byteOffset);
    return ids;
}

std::string bytesOf(const std::vector<std::int32_t>& ids)
{
    std::string bytes;
    for (const std::int32_t id : ids)
        if (id >= MultilingualG2PModel::byteOffset && id < MultilingualG2PModel::byteOffset + 256)
            bytes.push_back(static_cast<char>(id - MultilingualG2PModel::byteOffset));
    return bytes;
}

// Tab and the space separators only; a line break is kept as a character.
bool isBlankCharacter(const std::string& character)
{
    for (const char32_t scalar : Platform::text::unicodeScalars(character))
        if (scalar != U'\t' && !(Platform::text::isSeparator(scalar) && scalar != U'\u2028' && scalar != U'\u2029'))
            return false;
    return true;
}

} // namespace

MultilingualG2PModel::MultilingualG2PModel(ModelFolder modelFolder, EnvironmentLookup environment)
    : modelFolder_(std::move(modelFolder))
    , environment_(std::move(environment))
{
}

MultilingualG2PModel& MultilingualG2PModel::shared()
{
    static MultilingualG2PModel model(
        [] { return SynthesisCacheRoot::directory() / "Models" / Repo(Repo::multilingualG2p).folderName(); });
    return model;
}

void MultilingualG2PModel::ensureModelsAvailable()
{
    const std::lock_guard lock(mutex_);
    loadIfNeeded();
}

void MultilingualG2PModel::loadIfNeeded()
{
    // The two pointers can differ only when the decoder load throws after the encoder loaded; the
    // next call then reloads both.
    if (encoder_ && decoder_)
        return;
    const std::filesystem::path folder = modelFolder_();
    // Both files are checked before either is loaded, so a missing file gives modelLoadFailed
    // naming that file and its full path.
    for (const std::string& name :
        { ModelNames::MultilingualG2P::encoderFile, ModelNames::MultilingualG2P::decoderFile }) {
        const std::filesystem::path model = folder / name;
        if (!std::filesystem::exists(model))
            throw MultilingualG2PError::modelLoadFailed(name + " not found at " + model.string());
    }
    const Platform::ml::ModelConfiguration cpuOnly { Platform::ml::ComputeUnits::cpuOnly };
    encoder_ = Platform::ml::Model::load(folder / ModelNames::MultilingualG2P::encoderFile, cpuOnly);
    decoder_ = Platform::ml::Model::load(folder / ModelNames::MultilingualG2P::decoderFile, cpuOnly);
    logger_.info("Loaded multilingual G2P CoreML models from " + folder.string());
}

std::optional<MultilingualG2PModel::LoadedModels> MultilingualG2PModel::loadedModels()
{
    const std::lock_guard lock(mutex_);
    loadIfNeeded();
    // Gives none if loading returned without setting both pointers.
    if (!encoder_ || !decoder_)
        return std::nullopt;
    // These copies of the shared pointers keep the models alive for this prediction after the lock
    // is released.
    return LoadedModels { encoder_, decoder_ };
}

std::optional<std::vector<std::string>> MultilingualG2PModel::phonemize(
    const std::string& word, MultilingualG2PLanguage language)
{
    std::optional<LoadedModels> models;
    try {
        models = loadedModels();
    } catch (...) {
        // Any exception from loading, including one from the folder lookup, is rethrown unless CI
        // is set; CI counts whatever its value is.
        if (!environment_("CI"))
            throw;
        logger_.warning("Multilingual G2P unavailable in CI, returning nil for word: " + word);
        return std::nullopt;
    }
    if (!models)
        return std::nullopt;
    // With "spa" and "sí" the input is "<spa>: " (seven bytes) plus three bytes for the word,
    // giving ten ids.
    const std::vector<std::int32_t> inputIds = byteTokenIds(prefix(language) + word);
    // Every input position is real, so the mask is all ones and as long as the ids.
    const MultiArray attentionMask = G2PDecoding::int32Row(std::vector<std::int32_t>(inputIds.size(), 1));
    const MultiArray hiddenStates = encode(*models, G2PDecoding::int32Row(inputIds), attentionMask);
    const std::string bytes = bytesOf(decode(*models, hiddenStates, attentionMask));
    // An empty output, or one cut mid-character at the step limit so it is not valid UTF-8, gives
    // none.
    if (bytes.empty() || !Platform::text::isValidUtf8(bytes))
        return std::nullopt;
    std::vector<std::string> tokens;
    for (std::string& character : Platform::text::graphemeClusters(bytes))
        if (!isBlankCharacter(character))
            tokens.push_back(std::move(character));
    return tokens;
}

MultiArray MultilingualG2PModel::encode(
    const LoadedModels& models, const MultiArray& inputIds, const MultiArray& attentionMask) const
{
    const DictionaryFeatureProvider input({
        { "input_ids", FeatureValue::withMultiArray(inputIds) },
        { "attention_mask", FeatureValue::withMultiArray(attentionMask) },
    });
    std::shared_ptr<Platform::ml::FeatureProvider> output;
    try {
        output = models.encoder->prediction(input);
    } catch (const std::exception&) {
        throw MultilingualG2PError::encoderPredictionFailed();
    }
    const auto hiddenStates = G2PDecoding::outputArray(*output, "last_hidden_state");
    if (!hiddenStates)
        throw MultilingualG2PError::encoderPredictionFailed();
    return *hiddenStates;
}

// Greedy from the pad id, rerunning the decoder over the whole sequence at
// every step; the returned ids leave out the leading pad id.
std::vector<std::int32_t> MultilingualG2PModel::decode(
    const LoadedModels& models, const MultiArray& hiddenStates, const MultiArray& attentionMask) const
{
    std::vector<std::int32_t> sequence { padTokenId };
    for (int step = 0; step < maxDecodeSteps; ++step) {
        const auto length = static_cast<std::int64_t>(sequence.size());
        const DictionaryFeatureProvider input({
            { "decoder_input_ids", FeatureValue::withMultiArray(G2PDecoding::int32Row(sequence)) },
            { "encoder_hidden_states", FeatureValue::withMultiArray(hiddenStates) },
            { "encoder_attention_mask", FeatureValue::withMultiArray(attentionMask) },
        });
        std::shared_ptr<Platform::ml::FeatureProvider> output;
        try {
            output = models.decoder->prediction(input);
        } catch (const std::exception&) {
            throw MultilingualG2PError::decoderPredictionFailed();
        }
        const auto logits = G2PDecoding::outputArray(*output, "logits");
        // A missing logits output or a failed pick counts as a decoder failure, the same as a
        // thrown prediction.
        const std::optional<std::int64_t> pick = logits ? G2PDecoding::greedyPick(*logits, length) : std::nullopt;
        if (!pick)
            throw MultilingualG2PError::decoderPredictionFailed();
        // The end id is never appended, so an output with no end id stops after maxDecodeSteps
        // ids, that is 128 bytes.
        if (*pick == eosTokenId)
            break;
        sequence.push_back(static_cast<std::int32_t>(*pick));
    }
    return { sequence.begin() + 1, sequence.end() };
}

} // namespace Murmuro
