/*
 * Locates, downloads and loads the CTC mel and encoder models together with their token
 * vocabulary. `download` checks a folder's contents and, when something is missing or `force` is
 * set, fetches each model through DownloadUtils into the folder's parent, which acts as the cache
 * root. `load` asks DownloadUtils for both models from that same root and then reads "vocab.json"
 * from the folder itself. `loadDirect` skips the cache and loads the files in the folder,
 * compiling a model that does not load as it is. All functions log through one lazily created
 * logger.
 */
#include "Murmuro/vocabulary/CtcModels.h"

#include "Murmuro/shared/AppLogger.h"
#include "Murmuro/shared/AsrModelsError.h"
#include "Murmuro/shared/DownloadUtils.h"
#include "Murmuro/shared/ModelNames.h"
#include "Platform/Paths.h"
#include "Platform/ReadWholeFile.h"
#include "Platform/json/Json.h"
#include "Platform/ml/ModelCompiler.h"

#include <charconv>
#include <limits>

namespace Murmuro {

namespace {

using Platform::ml::ComputeUnits;
using Platform::ml::Model;
using Platform::ml::ModelConfiguration;

const AppLogger& ctcModelsLogger()
{
    static const AppLogger instance("CtcModels");
    return instance;
}

// The error_code overload turns permission and I/O errors into "absent" instead of throwing.
bool ctcEntryExists(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// An optional sign and decimal digits only, within 64 bits; ids beyond the
// int range are skipped too, as no frame has such a column.
std::optional<int> tokenIdOfKey(const std::string& key)
{
    // A leading '+' or '-' is stripped before the digit check; the remaining text must be
    // non-empty, so "+" or "-" alone is rejected.
    std::string_view digits = key;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '+' || negative)) {
        digits.remove_prefix(1);
    }
    // Rejects spaces, dots and every other non-digit up front, because from_chars would otherwise
    // stop early at them.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    // A magnitude too large for 64 bits makes from_chars report result_out_of_range, so it is
    // skipped here.
    if (error != std::errc {} || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    // The negative range is one larger: "-2147483648" gives magnitude 2147483648, which equals
    // INT_MAX + 1 and is accepted, while "2147483648" exceeds INT_MAX and is skipped.
    const std::uint64_t limit = negative ? std::uint64_t(std::numeric_limits<int>::max()) + 1
                                         : std::uint64_t(std::numeric_limits<int>::max());
    if (magnitude > limit) {
        return std::nullopt;
    }
    // The negation happens in 64 bits, so the magnitude 2147483648 becomes INT_MIN without
    // overflowing an int.
    return negative ? static_cast<int>(-static_cast<std::int64_t>(magnitude)) : static_cast<int>(magnitude);
}

std::shared_ptr<const Model> loadOrCompile(
    const std::filesystem::path& url, const std::string& shortName, const ModelConfiguration& configuration)
{
    // Any std::exception from the direct load is swallowed and the model is compiled instead;
    // errors from compileModel itself propagate.
    try {
        auto model = Model::load(url, configuration);
        ctcModelsLogger().info("Loaded " + shortName + " directly from: " + url.string());
        return model;
    } catch (const std::exception&) {
        ctcModelsLogger().info("Direct load failed, attempting compilation...");
    }
    const std::filesystem::path compiled = Platform::ml::ModelCompiler::compileModel(url);
    std::error_code ignored;
    try {
        auto model = Model::load(compiled, configuration);
        // The compiler's output folder is removed after the load; the error_code overload keeps a
        // failed cleanup from hiding the loaded model.
        std::filesystem::remove_all(compiled.parent_path(), ignored);
        return model;
    } catch (...) {
        // The same cleanup runs on failure, then the load error is rethrown unchanged.
        std::filesystem::remove_all(compiled.parent_path(), ignored);
        throw;
    }
}

std::shared_ptr<const Model> directModel(const std::filesystem::path& folder, const std::string& fileName,
    const std::string& shortName, const ModelConfiguration& configuration)
{
    const std::filesystem::path url = folder / fileName;
    // Checking for the file first means a missing model reports modelNotFound instead of trying to
    // compile a path that does not exist.
    if (!ctcEntryExists(url)) {
        throw AsrModelsError::modelNotFound(shortName, url);
    }
    return loadOrCompile(url, shortName, configuration);
}

} // namespace

std::filesystem::path CtcModels::defaultCacheDirectory(CtcModelVariant variant)
{
    // For example, the ctc110m variant gives <application support>/Murmuro/Models/ followed by
    // that variant's repository folder name.
    return Platform::Paths::applicationSupportDirectory() / "Murmuro" / "Models" / variant.repo().folderName();
}

ModelConfiguration CtcModels::defaultConfiguration()
{
    return { ComputeUnits::cpuAndNeuralEngine, true };
}

bool CtcModels::modelsExist(const std::filesystem::path& folder)
{
    // Every required model is checked before the vocabulary, and the first missing entry returns
    // false; only existence is tested, not the contents.
    for (const std::string& name : ModelNames::CTC::requiredModels) {
        if (!ctcEntryExists(folder / name)) {
            return false;
        }
    }
    return ctcEntryExists(folder / ModelNames::CTC::vocabularyPath);
}

std::filesystem::path CtcModels::download(const std::optional<std::filesystem::path>& target, CtcModelVariant variant,
    bool force, const Platform::CancellationToken& token)
{
    const std::filesystem::path folder = target.value_or(defaultCacheDirectory(variant));
    ctcModelsLogger().info("Preparing CTC models (" + variant.displayName() + ") at: " + folder.string());
    // DownloadUtils is given the parent folder, so the repository is placed beside `folder` under
    // the cache root.
    const std::filesystem::path cacheRoot = folder.parent_path();
    // With `force`, the completeness check is skipped and a download always follows; this
    // remove_all has no error_code, so a failed delete throws.
    if (force) {
        if (ctcEntryExists(folder)) {
            std::filesystem::remove_all(folder);
        }
    } else if (modelsExist(folder)) {
        ctcModelsLogger().info("CTC models already present at: " + folder.string());
        return folder;
    }
    // Each model is requested in its own call with the caller's token, so a cancellation can stop
    // the work between the two models.
    for (const std::string& name : { ModelNames::CTC::melSpectrogramPath, ModelNames::CTC::audioEncoderPath }) {
        DownloadUtils::loadModels(
            variant.repo(), { name }, cacheRoot, ComputeUnits::cpuAndNeuralEngine, std::nullopt, {}, token);
    }
    ctcModelsLogger().info("Successfully downloaded CTC models (" + variant.displayName() + ")");
    return folder;
}

CtcModels CtcModels::load(
    const std::filesystem::path& folder, CtcModelVariant variant, const Platform::CancellationToken& token)
{
    ctcModelsLogger().info("Loading CTC models (" + variant.displayName() + ") from: " + folder.string());
    const ModelConfiguration configuration = defaultConfiguration();
    // The models come from the cache rooted at the folder's parent, while the vocabulary is read
    // from `folder` itself.
    const auto models = DownloadUtils::loadModels(variant.repo(),
        { ModelNames::CTC::melSpectrogramPath, ModelNames::CTC::audioEncoderPath }, folder.parent_path(),
        configuration.computeUnits, std::nullopt, {}, token);
    const auto mel = models.find(ModelNames::CTC::melSpectrogramPath);
    const auto encoder = models.find(ModelNames::CTC::audioEncoderPath);
    // A model that is missing from the map, or present but null, ends the load with loadingFailed.
    if (mel == models.end() || encoder == models.end() || !mel->second || !encoder->second) {
        throw AsrModelsError::loadingFailed("Failed to load CTC MelSpectrogram or AudioEncoder models");
    }
    // The vocabulary is read only after both models have loaded, so a missing "vocab.json" throws
    // after the model work has already been done.
    auto vocabulary = loadVocabulary(folder);
    ctcModelsLogger().info("Successfully loaded CTC models (" + variant.displayName() + ") and vocabulary");
    return { mel->second, encoder->second, configuration, std::move(vocabulary), variant };
}

CtcModels CtcModels::loadDirect(const std::filesystem::path& folder, CtcModelVariant variant)
{
    ctcModelsLogger().info("Loading CTC models directly from: " + folder.string());
    const ModelConfiguration configuration = defaultConfiguration();
    // The mel model is loaded before the encoder, so a folder missing both reports the mel model
    // first.
    auto mel = directModel(folder, ModelNames::CTC::melSpectrogramPath, ModelNames::CTC::melSpectrogram, configuration);
    auto encoder = directModel(folder, ModelNames::CTC::audioEncoderPath, ModelNames::CTC::audioEncoder, configuration);
    ctcModelsLogger().info(
        "CTC models loaded with computeUnits: " + Platform::ml::computeUnitsName(configuration.computeUnits));
    auto vocabulary = loadVocabulary(folder);
    ctcModelsLogger().info(
        "Successfully loaded CTC models directly (" + std::to_string(vocabulary.size()) + " vocab tokens)");
    return { std::move(mel), std::move(encoder), configuration, std::move(vocabulary), variant };
}

CtcModels CtcModels::downloadAndLoad(const std::optional<std::filesystem::path>& target, CtcModelVariant variant,
    const Platform::CancellationToken& token)
{
    // Runs without `force`, so a complete folder that already exists is reused without
    // downloading.
    return load(download(target, variant, false, token), variant, token);
}

std::map<int, std::string> CtcModels::loadVocabulary(const std::filesystem::path& folder)
{
    const std::filesystem::path file = folder / ModelNames::CTC::vocabularyPath;
    if (!ctcEntryExists(file)) {
        throw AsrModelsError::modelNotFound(ModelNames::CTC::vocabularyPath, file);
    }
    const Platform::json::Json document = Platform::json::parse(Platform::readWholeFile(file));
    std::map<int, std::string> vocabulary;
    // A single non-string value anywhere makes the whole document fall back to an empty map; that
    // empty result is still logged and returned.
    const bool allTexts = document.is_object()
        && std::all_of(document.begin(), document.end(), [](const auto& value) { return value.is_string(); });
    if (allTexts) {
        for (const auto& [key, value] : document.items()) {
            // Keys that do not parse are dropped: {"0":"a","x":"b","-1":"c"} gives {0:"a",
            // -1:"c"}. Keys "1", "01" and "+1" all give id 1, so one of them overwrites the
            // others.
            if (const auto id = tokenIdOfKey(key)) {
                vocabulary[*id] = value.template get<std::string>();
            }
        }
    }
    ctcModelsLogger().info(
        "Loaded CTC vocabulary with " + std::to_string(vocabulary.size()) + " tokens from " + file.string());
    return vocabulary;
}

} // namespace Murmuro
