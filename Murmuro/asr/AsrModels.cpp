/*
 * Locates, fetches, checks and opens the four transducer models and the vocabulary of a release.
 * Every path goes through loaderDirectory and repositoryFolder: DownloadUtils::loadModels receives
 * the parent of the given directory, and the existence checks and the vocabulary read look in the
 * release's folder under that same parent. Opening loads the preprocessor and the encoder with one
 * loader call each, then the decoder and joint in one call, and reads the vocabulary last, so a
 * missing vocabulary is reported only after all four models have loaded. Downloading reuses the
 * per-file loader call and throws away the models it returns.
 */
#include "Murmuro/asr/AsrModels.h"

#include "Murmuro/shared/AsrModelsError.h"
#include "Murmuro/shared/AppLogger.h"
#include "Murmuro/shared/ModelNames.h"
#include "Platform/Environment.h"
#include "Platform/Paths.h"
#include "Platform/ReadWholeFile.h"
#include "Platform/json/Json.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace Murmuro {

namespace {

using Platform::ml::ComputeUnits;

// A function-local static built on first use and shared by every function in this file.
const AppLogger& asrModelsLogger()
{
    static const AppLogger instance("AsrModels");
    return instance;
}

// A model file paired with the compute units it is loaded with; DownloadSpec uses the same shape
// for the download list.
struct ModelSpec {
    std::string fileName;
    ComputeUnits computeUnits;
};

using DownloadSpec = ModelSpec;

// v3 maps to Repo::parakeet; v2, the only other release, maps to Repo::parakeetV2.
Repo repositoryOf(AsrModelVersion version)
{
    return version == AsrModelVersion::v3 ? Repo(Repo::parakeet) : Repo(Repo::parakeetV2);
}

// "/a/b/" names the folder b, as "/a/b" does.
std::filesystem::path withoutTrailingSeparator(const std::filesystem::path& directory)
{
    // "/a/b/" has an empty filename and the relative path "a/b/", so its parent_path "/a/b" is
    // returned; a bare root such as "/" has no relative path and is returned unchanged.
    if (!directory.has_filename() && directory.has_relative_path()) {
        return directory.parent_path();
    }
    return directory;
}

// The folder the loader fills for `directory`: its parent plus the cache
// folder name of the release.
std::filesystem::path loaderDirectory(const std::filesystem::path& directory)
{
    // For "/x/M/R" and "/x/M/R/" alike this yields "/x/M".
    return withoutTrailingSeparator(directory).parent_path();
}

std::filesystem::path repositoryFolder(const std::filesystem::path& directory, AsrModelVersion version)
{
    // For "/x/M/other" and release folder name R this yields "/x/M/R", a sibling of the directory
    // passed in.
    return loaderDirectory(directory) / repositoryOf(version).folderName();
}

bool existsAnything(const std::filesystem::path& path)
{
    // The error_code overload turns a failing check, such as a permission error, into false
    // instead of an exception.
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// ASCII letters only; every other byte passes through unchanged.
std::string lowercased(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// The id whose canonical decimal `name` is; none for any other name. Ids
// beyond the vocabulary's key range are skipped like names that are no ids.
std::optional<int> tokenId(std::string_view name)
{
    int value = 0;
    // from_chars accepts a leading '-' but not '+' or whitespace, and fails on values outside int;
    // the end check refuses trailing text such as "7a", and the to_string round trip refuses "07"
    // and "-0", which parse to 7 and 0 but print differently.
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), value);
    if (error != std::errc() || end != name.data() + name.size() || std::to_string(value) != name) {
        return std::nullopt;
    }
    return value;
}

DownloadUtils::LoadedModels loadOne(AsrModelVersion version, const std::string& fileName,
    const std::filesystem::path& directory, ComputeUnits units, const AsrModels::ProgressHandler& progressHandler,
    const Platform::CancellationToken& cancellation)
{
    // One file per loader call, so the loader's retry covers that file alone.
    return DownloadUtils::loadModels(
        repositoryOf(version), { fileName }, directory, units, std::nullopt, progressHandler, cancellation);
}

struct FrontPair {
    std::shared_ptr<const Platform::ml::Model> preprocessor;
    std::shared_ptr<const Platform::ml::Model> encoder;
};

// The preprocessor always runs on the CPU only; the encoder takes the set's
// compute units. One loader call each, so each gets its own retry.
FrontPair loadFrontPair(AsrModelVersion version, const std::filesystem::path& loaderDir, ComputeUnits encoderUnits,
    const AsrModels::ProgressHandler& progressHandler, const Platform::CancellationToken& cancellation)
{
    std::map<std::string, std::shared_ptr<const Platform::ml::Model>> kept;
    const ModelSpec specs[] = {
        { ModelNames::ASR::preprocessorFile, ComputeUnits::cpuOnly },
        { ModelNames::ASR::encoderFile, encoderUnits },
    };
    for (const ModelSpec& spec : specs) {
        const auto loaded
            = loadOne(version, spec.fileName, loaderDir, spec.computeUnits, progressHandler, cancellation);
        // A file missing from the loader's result is simply not kept; both are checked together
        // after the loop.
        if (const auto found = loaded.find(spec.fileName); found != loaded.end()) {
            kept[spec.fileName] = found->second;
            asrModelsLogger().info("Loaded " + spec.fileName
                + " with compute units: " + Platform::ml::computeUnitsName(spec.computeUnits));
        }
    }
    if (!kept.count(ModelNames::ASR::preprocessorFile) || !kept.count(ModelNames::ASR::encoderFile)) {
        throw AsrModelsError::loadingFailed("Failed to load preprocessor or encoder model");
    }
    return { kept[ModelNames::ASR::preprocessorFile], kept[ModelNames::ASR::encoderFile] };
}

} // namespace

AsrModels AsrModels::load(const std::filesystem::path& directory,
    const std::optional<Platform::ml::ModelConfiguration>& configuration, AsrModelVersion version,
    const ProgressHandler& progressHandler, const Platform::CancellationToken& cancellation)
{
    asrModelsLogger().info("Loading ASR models from: " + directory.string());
    // Without a configuration the default one applies to the encoder, decoder and joint.
    const Platform::ml::ModelConfiguration working = configuration.value_or(defaultConfiguration());
    const std::filesystem::path loaderDir = loaderDirectory(directory);

    const FrontPair front = loadFrontPair(version, loaderDir, working.computeUnits, progressHandler, cancellation);
    // Decoder and joint share one loader call and the working compute units.
    const auto backPair
        = DownloadUtils::loadModels(repositoryOf(version), { ModelNames::ASR::decoderFile, ModelNames::ASR::jointFile },
            loaderDir, working.computeUnits, std::nullopt, progressHandler, cancellation);
    const auto decoder = backPair.find(ModelNames::ASR::decoderFile);
    const auto joint = backPair.find(ModelNames::ASR::jointFile);
    if (decoder == backPair.end() || joint == backPair.end()) {
        throw AsrModelsError::loadingFailed("Failed to load decoder or joint model");
    }

    // Read last, from the same repository folder the models came from.
    std::map<int, std::string> vocabulary = loadVocabulary(directory, version);
    asrModelsLogger().info("Successfully loaded all ASR models with optimized compute units");
    return AsrModels { front.encoder, front.preprocessor, decoder->second, joint->second, working,
        std::move(vocabulary), version };
}

AsrModels AsrModels::loadFromCache(const std::optional<Platform::ml::ModelConfiguration>& configuration,
    AsrModelVersion version, const ProgressHandler& progressHandler, const Platform::CancellationToken& cancellation)
{
    return load(defaultCacheDirectory(version), configuration, version, progressHandler, cancellation);
}

AsrModels AsrModels::loadWithAutoRecovery(const std::optional<std::filesystem::path>& directory,
    const std::optional<Platform::ml::ModelConfiguration>& configuration, const ProgressHandler& progressHandler,
    const Platform::CancellationToken& cancellation)
{
    // Always release v3, whatever the directory's name.
    return load(directory.value_or(defaultCacheDirectory(AsrModelVersion::v3)), configuration, AsrModelVersion::v3,
        progressHandler, cancellation);
}

AsrModels AsrModels::loadWithANEOptimization(
    const std::optional<std::filesystem::path>& directory, bool, const Platform::CancellationToken& cancellation)
{
    const std::filesystem::path target = directory.value_or(defaultCacheDirectory(AsrModelVersion::v3));
    asrModelsLogger().info("Loading ASR models with ANE optimization from: " + target.string());
    // No configuration, so load falls back to defaultConfiguration; no progress is reported.
    return load(target, std::nullopt, AsrModelVersion::v3, {}, cancellation);
}

std::filesystem::path AsrModels::download(const std::optional<std::filesystem::path>& directory, bool force,
    AsrModelVersion version, const ProgressHandler& progressHandler, const Platform::CancellationToken& cancellation)
{
    const std::filesystem::path target = directory.value_or(defaultCacheDirectory(version));
    asrModelsLogger().info("Downloading ASR models to: " + target.string());
    const std::filesystem::path loaderDir = loaderDirectory(target);

    if (force) {
        // Only the repository folder holds the set; a target beside it is
        // the caller's own folder. Links in it are removed, not followed.
        std::filesystem::remove_all(repositoryFolder(target, version));
    } else if (modelsExist(target, version)) {
        // A present set is neither fetched nor opened again.
        asrModelsLogger().info("ASR models already present at: " + target.string());
        return target;
    }

    // Only the compute units of the default configuration are used; the preprocessor still gets
    // the CPU alone.
    const ComputeUnits units = defaultConfiguration().computeUnits;
    const DownloadSpec specs[] = {
        { ModelNames::ASR::preprocessorFile, ComputeUnits::cpuOnly },
        { ModelNames::ASR::encoderFile, units },
        { ModelNames::ASR::decoderFile, units },
        { ModelNames::ASR::jointFile, units },
    };
    for (const DownloadSpec& spec : specs) {
        // Each file is loaded through the loader so that it fetches the file; the returned models
        // are discarded.
        loadOne(version, spec.fileName, loaderDir, spec.computeUnits, progressHandler, cancellation);
    }
    asrModelsLogger().info("Successfully downloaded ASR models");
    return target;
}

AsrModels AsrModels::downloadAndLoad(const std::optional<std::filesystem::path>& directory,
    const std::optional<Platform::ml::ModelConfiguration>& configuration, AsrModelVersion version,
    const ProgressHandler& progressHandler, const Platform::CancellationToken& cancellation)
{
    // Without force, a set already present is opened as it is.
    const std::filesystem::path target = download(directory, false, version, progressHandler, cancellation);
    return load(target, configuration, version, progressHandler, cancellation);
}

bool AsrModels::modelsExist(const std::filesystem::path& directory, AsrModelVersion version)
{
    const std::filesystem::path folder = repositoryFolder(directory, version);
    // Checks each name of the required-models list, then the vocabulary file; the first absent
    // entry yields false.
    for (const std::string& name : ModelNames::ASR::requiredModels) {
        if (!existsAnything(folder / name)) {
            return false;
        }
    }
    return existsAnything(folder / ModelNames::ASR::vocabularyFile);
}

bool AsrModels::modelsExist(const std::filesystem::path& directory)
{
    // Falls back to v3 when the path names neither release.
    return modelsExist(directory, inferredVersion(directory).value_or(AsrModelVersion::v3));
}

bool AsrModels::isModelValid(AsrModelVersion version)
{
    const std::filesystem::path directory = defaultCacheDirectory(version);
    if (!modelsExist(directory, version)) {
        asrModelsLogger().info("Model validation failed: model files not found");
        return false;
    }
    // Every model is opened on the CPU alone, so the check does not depend on the Neural Engine.
    Platform::ml::ModelConfiguration configuration;
    configuration.computeUnits = ComputeUnits::cpuOnly;
    const std::filesystem::path folder = repositoryFolder(directory, version);
    const std::pair<const char*, const std::string&> models[] = {
        { "Preprocessor", ModelNames::ASR::preprocessorFile },
        { "Encoder", ModelNames::ASR::encoderFile },
        { "Decoder", ModelNames::ASR::decoderFile },
        { "Joint", ModelNames::ASR::jointFile },
    };
    for (const auto& [label, file] : models) {
        try {
            // The opened model is discarded; only whether loading throws matters.
            Platform::ml::Model::load(folder / file, configuration);
        } catch (const std::exception& error) {
            // The first failing model is logged with its label and ends the check.
            asrModelsLogger().error(std::string("Model validation failed: ") + label + " - " + error.what());
            return false;
        }
    }
    return true;
}

Platform::ml::ModelConfiguration AsrModels::defaultConfiguration()
{
    Platform::ml::ModelConfiguration configuration;
    configuration.allowLowPrecisionAccumulationOnGPU = true;
    configuration.computeUnits = ComputeUnits::cpuAndNeuralEngine;
    return configuration;
}

Platform::ml::ModelConfiguration AsrModels::optimizedConfiguration(ANEOptimizer::ModelType, bool enableFP16)
{
    Platform::ml::ModelConfiguration configuration;
    configuration.allowLowPrecisionAccumulationOnGPU = enableFP16;
    // CPU only whenever the environment lookup of "CI" yields a value, whatever that value is.
    configuration.computeUnits
        = Platform::Environment::value("CI").has_value() ? ComputeUnits::cpuOnly : ComputeUnits::cpuAndNeuralEngine;
    return configuration;
}

Platform::ml::PredictionOptions AsrModels::optimizedPredictionOptions()
{
    // Default-constructed prediction options.
    return Platform::ml::PredictionOptions {};
}

std::filesystem::path AsrModels::defaultCacheDirectory(AsrModelVersion version)
{
    return Platform::Paths::applicationSupportDirectory() / "Murmuro" / "Models" / repositoryOf(version).folderName();
}

std::filesystem::path AsrModels::defaultCacheDirectory()
{
    return defaultCacheDirectory(AsrModelVersion::v3);
}

std::optional<AsrModelVersion> AsrModels::inferredVersion(const std::filesystem::path& directory)
{
    // The whole path is lowercased and searched for each release's folder name; v2 is tried first,
    // so a path that holds both names counts as v2.
    const std::string path = lowercased(directory.string());
    if (path.find(Repo(Repo::parakeetV2).folderName()) != std::string::npos) {
        return AsrModelVersion::v2;
    }
    if (path.find(Repo(Repo::parakeet).folderName()) != std::string::npos) {
        return AsrModelVersion::v3;
    }
    return std::nullopt;
}

std::map<int, std::string> AsrModels::loadVocabulary(const std::filesystem::path& directory, AsrModelVersion version)
{
    const std::filesystem::path file = repositoryFolder(directory, version) / ModelNames::ASR::vocabularyFile;
    // An absent file is reported as modelNotFound, distinct from the loadingFailed that covers an
    // unreadable or malformed one.
    if (!existsAnything(file)) {
        asrModelsLogger().warning("Vocabulary file not found at " + file.string()
            + ". Please ensure the vocab file is downloaded with the models.");
        throw AsrModelsError::modelNotFound(ModelNames::ASR::vocabularyFile, file);
    }
    std::map<int, std::string> vocabulary;
    try {
        // Read, parse and shape errors all land in the catch below, which logs their message and
        // turns them into loadingFailed.
        auto table = vocabularyFromJson(Platform::readWholeFile(file));
        if (!table) {
            throw std::runtime_error("The vocabulary is not a JSON object of texts.");
        }
        vocabulary = std::move(*table);
    } catch (const std::exception& error) {
        asrModelsLogger().error("Failed to load or parse vocabulary file at " + file.string() + ": " + error.what());
        throw AsrModelsError::loadingFailed("Vocabulary parsing failed");
    }
    asrModelsLogger().info(
        "Loaded vocabulary with " + std::to_string(vocabulary.size()) + " tokens from " + file.string());
    return vocabulary;
}

std::optional<std::map<int, std::string>> AsrModels::vocabularyFromJson(const std::string& text)
{
    // Text that is no JSON makes parse throw out of this function.
    const Platform::json::Json document = Platform::json::parse(text);
    if (!document.is_object()) {
        return std::nullopt;
    }
    std::map<int, std::string> vocabulary;
    // Keys that are no canonical id are skipped while their string values are still required:
    // {"0":"a","x":"b"} gives {0:"a"}, while {"0":"a","1":2} gives none.
    for (const auto& [name, value] : document.items()) {
        // Anything but an object of texts is refused: an empty vocabulary
        // would turn every transcript into "" without a word of warning.
        if (!value.is_string()) {
            return std::nullopt;
        }
        if (const auto id = tokenId(name)) {
            // Canonical keys name distinct ids, so no entry is ever overwritten.
            vocabulary.emplace(*id, value.get<std::string>());
        }
    }
    return vocabulary;
}

} // namespace Murmuro
