/*
 * Loads the grapheme-to-phoneme vocabulary and its encoder and decoder models from a folder, on
 * the first call that finds any of them missing. loadIfNeeded runs under the mutex held by its
 * callers: it asks the folder provider for a path, reads and checks the JSON vocabulary, then
 * checks that both model files exist and loads them for CPU only. Malformed vocabulary content or
 * missing files throw G2PModelError; what the JSON parser, file reader and model loader throw
 * passes through unchanged.
 */
#include "Murmuro/tts-text/G2PModel.h"

#include "Murmuro/shared/ModelNames.h"
#include "Murmuro/tts-text/G2PModelError.h"
#include "Murmuro/tts-text/SynthesisCacheRoot.h"
#include "Platform/ReadWholeFile.h"
#include "Platform/json/Json.h"
#include "Platform/text/Graphemes.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace Murmuro {

namespace {

using Platform::json::Json;

G2PModelError invalidVocabularyStructure()
{
    return G2PModelError::vocabLoadFailed("invalid JSON structure");
}

// Whole numbers only; a JSON number written with a fraction part of zero
// ("4.0") reads as that integer.
std::optional<std::int64_t> vocabularyInteger(const Json& value)
{
    // Signed integers are read directly; unsigned ones only when they fit in int64, so 2^63 and
    // above give none.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(unsignedValue);
    }
    if (value.is_number_float()) {
        // The ±9.2e18 bound keeps the conversion inside int64; 4.0 gives 4, while 4.5 fails the
        // trunc test and gives none.
        const double number = value.get<double>();
        if (number >= -9.2e18 && number <= 9.2e18 && std::trunc(number) == number)
            return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

// The networks take 32-bit ids; an id beyond that could not be sent as the
// one the vocabulary means.
std::int32_t networkTokenId(std::int64_t id)
{
    // Example: 2147483648 is one past the int32 maximum and fails the whole vocabulary load
    // instead of being cut down.
    if (id < std::numeric_limits<std::int32_t>::min() || id > std::numeric_limits<std::int32_t>::max())
        throw G2PModelError::vocabLoadFailed("token id " + std::to_string(id) + " does not fit in 32 bits");
    return static_cast<std::int32_t>(id);
}

// Decimal text with an optional sign and nothing else, as the vocabulary's
// keys are written.
std::optional<std::int64_t> decimalKey(const std::string& key)
{
    std::string_view digits = key;
    // from_chars accepts a leading '-' but not '+', so '+' is stripped by hand; "+5" gives 5, "-5"
    // gives -5, and "+-5" is refused.
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
        if (!digits.empty() && digits.front() == '-')
            return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Trailing text such as "5a" or an out-of-range number gives none, and the caller skips that
    // key.
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

std::unordered_map<std::string, std::int32_t> graphemeIds(const Json& object)
{
    std::unordered_map<std::string, std::int32_t> ids;
    for (const auto& [key, value] : object.items()) {
        const std::optional<std::int64_t> id = vocabularyInteger(value);
        if (!id)
            throw invalidVocabularyStructure();
        std::vector<std::string> characters = Platform::text::graphemeClusters(key);
        // A key of several user-perceived characters is skipped, but a value that is not a whole
        // number fails the whole load.
        if (characters.size() == 1)
            ids[std::move(characters.front())] = networkTokenId(*id);
    }
    return ids;
}

std::unordered_map<std::int64_t, std::string> phonemesById(const Json& object)
{
    std::unordered_map<std::int64_t, std::string> phonemes;
    for (const auto& [key, value] : object.items()) {
        if (!value.is_string())
            throw invalidVocabularyStructure();
        // A non-string value fails the load even under a key that is not decimal; such a key is
        // then skipped.
        if (const std::optional<std::int64_t> id = decimalKey(key))
            phonemes[*id] = value.get<std::string>();
    }
    return phonemes;
}

void readSpecialId(const Json& vocabulary, const char* key, std::int32_t& id)
{
    const auto found = vocabulary.find(key);
    // A missing key, or a value that is not a whole number, leaves the default passed in; only an
    // id beyond 32 bits throws.
    if (found == vocabulary.end())
        return;
    if (const std::optional<std::int64_t> value = vocabularyInteger(*found))
        id = networkTokenId(*value);
}

} // namespace

G2PModel::G2PModel(ModelFolder modelFolder, EnvironmentLookup environment)
    : modelFolder_(std::move(modelFolder))
    , environment_(std::move(environment))
{
}

G2PModel& G2PModel::shared()
{
    // Function-local static, so it is built once even when first called from several threads; the
    // folder is worked out again on each load attempt.
    static G2PModel model([] { return SynthesisCacheRoot::directory() / "Models" / "kokoro"; });
    return model;
}

void G2PModel::ensureModelsAvailable()
{
    const std::lock_guard lock(mutex_);
    loadIfNeeded();
}

void G2PModel::loadIfNeeded()
{
    // The phoneme map is not tested because it is set in the same step as graphemeToId_.
    if (graphemeToId_ && encoder_ && decoder_)
        return;
    // Any exception from the folder provider reaches the caller with nothing loaded.
    const std::filesystem::path folder = modelFolder_();
    const std::filesystem::path vocabularyFile = folder / ModelNames::G2P::vocabularyFile;
    if (!std::filesystem::exists(vocabularyFile))
        throw G2PModelError::vocabLoadFailed(
            ModelNames::G2P::vocabularyFile + " not found at " + vocabularyFile.string());
    loadVocabulary(vocabularyFile);
    loadModels(folder);
}

void G2PModel::loadVocabulary(const std::filesystem::path& file)
{
    // Everything is parsed into locals first, so a vocabulary that throws part-way leaves the
    // members as they were.
    const Json vocabulary = Platform::json::parse(Platform::readWholeFile(file));
    if (!vocabulary.is_object())
        throw invalidVocabularyStructure();
    const auto graphemes = vocabulary.find("grapheme_to_id");
    const auto phonemes = vocabulary.find("id_to_phoneme");
    if (graphemes == vocabulary.end() || !graphemes->is_object() || phonemes == vocabulary.end()
        || !phonemes->is_object())
        throw invalidVocabularyStructure();
    auto graphemeToId = graphemeIds(*graphemes);
    auto idToPhoneme = phonemesById(*phonemes);
    std::int32_t bos = 1;
    std::int32_t eos = 2;
    std::int32_t unk = 3;
    readSpecialId(vocabulary, "bos_token_id", bos);
    readSpecialId(vocabulary, "eos_token_id", eos);
    readSpecialId(vocabulary, "unk_token_id", unk);
    // If loading the models then throws, this vocabulary stays set, but the next call reads it
    // again because encoder_ or decoder_ is still null.
    graphemeToId_ = std::make_shared<const GraphemeIds>(std::move(graphemeToId));
    idToPhoneme_ = std::make_shared<const PhonemesById>(std::move(idToPhoneme));
    bosTokenId_ = bos;
    eosTokenId_ = eos;
    unkTokenId_ = unk;
    logger_.info("Loaded G2P vocab (" + std::to_string(graphemeToId_->size()) + " graphemes, "
        + std::to_string(idToPhoneme_->size()) + " phonemes)");
}

void G2PModel::loadModels(const std::filesystem::path& folder)
{
    // Both files are checked before either is loaded, so a missing decoder is reported before the
    // encoder is replaced.
    for (const std::string& name : { ModelNames::G2P::encoderFile, ModelNames::G2P::decoderFile }) {
        const std::filesystem::path model = folder / name;
        if (!std::filesystem::exists(model))
            throw G2PModelError::modelLoadFailed(name + " not found at " + model.string());
    }
    const Platform::ml::ModelConfiguration cpuOnly { Platform::ml::ComputeUnits::cpuOnly };
    encoder_ = Platform::ml::Model::load(folder / ModelNames::G2P::encoderFile, cpuOnly);
    decoder_ = Platform::ml::Model::load(folder / ModelNames::G2P::decoderFile, cpuOnly);
    logger_.info("Loaded G2P CoreML models");
}

} // namespace Murmuro
