/*
 * Finds, fetches and loads the Qwen3 model set. load fills a model configuration with the compute
 * units, loads the encoder and then the stateful decoder through loadModel (which compiles a
 * package and stores the result when no compiled model exists), then the embedding table, then
 * inverts the vocabulary JSON. download returns a complete directory untouched, downloads straight
 * into the models root when the target is the variant's folder below some root, and otherwise
 * downloads into a dot-prefixed staging folder beside the target and moves its entries in. The
 * helpers log timings with two decimals and test for entries without throwing.
 */
#include "Murmuro/streaming/Qwen3AsrModels.h"

#include "Murmuro/shared/AppLogger.h"
#include "Murmuro/shared/ModelNames.h"
#include "Murmuro/streaming/Qwen3AsrError.h"
#include "Platform/Paths.h"
#include "Platform/ReadWholeFile.h"
#include "Platform/Uuid.h"
#include "Platform/json/Json.h"
#include "Platform/ml/ModelCompiler.h"
#include "Platform/text/FixedDecimal.h"

#include <chrono>
#include <limits>
#include <system_error>
#include <vector>

namespace Murmuro {

namespace {

using Platform::ml::Model;
using Platform::ml::ModelConfiguration;
using Platform::text::fixedDecimal;
using Clock = std::chrono::steady_clock;

const std::string kQwen3EncoderName = "qwen3_asr_audio_encoder";
const std::string kQwen3DecoderName = "qwen3_asr_decoder_stateful";
const std::string kQwen3VocabularyFile = "vocab.json";

const AppLogger& qwen3ModelsLogger()
{
    static const AppLogger instance("Murmuro", "Qwen3AsrModels");
    return instance;
}

bool qwen3EntryExists(const std::filesystem::path& path)
{
    // The error_code overload turns any file system error into "absent" rather than an exception,
    // so every caller treats an unreadable entry as missing.
    std::error_code error;
    return std::filesystem::exists(path, error);
}

std::string elapsedSecondsText(Clock::time_point start)
{
    // Seconds since `start` as text with two decimal places, used only in log lines.
    return fixedDecimal(std::chrono::duration<double>(Clock::now() - start).count(), 2);
}

// The root below which `directory` is `repo`'s folder, when it is.
std::optional<std::filesystem::path> qwen3ModelsRootAbove(std::filesystem::path directory, Repo repo)
{
    // Normalising first, then dropping an empty last component, makes "a/b/" and "a/./b" compare
    // like "a/b".
    directory = directory.lexically_normal();
    if (!directory.has_filename()) {
        directory = directory.parent_path();
    }
    const std::filesystem::path folder(repo.folderName());
    // The folder name may have several components, so they are matched from the last one inward.
    // With folder "x/y", "/m/x/y" yields "/m", while "/m/z/y" fails at "x" and yields nullopt.
    std::vector<std::filesystem::path> names(folder.begin(), folder.end());
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        if (directory.filename() != *name) {
            return std::nullopt;
        }
        directory = directory.parent_path();
    }
    return directory;
}

// Fetches `repo` into a staging root beside `directory` and moves what
// arrived into `directory`, replacing entries of the same names.
void qwen3DownloadThroughStaging(Repo repo, const std::filesystem::path& directory,
    const DownloadUtils::ProgressHandler& progressHandler, const Platform::CancellationToken& token)
{
    // A trailing separator leaves no filename after normalising, so the parent is taken instead;
    // "/a/b/" targets "/a/b".
    const std::filesystem::path absolute = std::filesystem::absolute(directory).lexically_normal();
    const std::filesystem::path target = absolute.has_filename() ? absolute : absolute.parent_path();
    // The staging folder is a sibling of the target, so the renames below stay within one parent.
    // The random suffix keeps concurrent downloads apart.
    const std::filesystem::path staging = target.parent_path()
        / ("." + target.filename().string() + ".download-" + Platform::Uuid::random().uuidString());
    // The guard is declared before the download, so the staging folder is deleted on every exit:
    // success, a download error, cancellation, or a failed move. Errors during removal are
    // ignored.
    struct StagingRemoval {
        std::filesystem::path path;
        ~StagingRemoval()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } removal { staging };
    // The repository's files arrive under staging/<folder name>, which is the directory the loop
    // below reads.
    DownloadUtils::downloadRepo(repo, staging, std::nullopt, progressHandler, token);
    std::filesystem::create_directories(target);
    // Only same-named top-level entries of the target are replaced; other entries stay. A failing
    // remove or rename throws, and the guard still cleans up.
    for (const auto& entry : std::filesystem::directory_iterator(staging / repo.folderName())) {
        const std::filesystem::path destination = target / entry.path().filename();
        std::filesystem::remove_all(destination);
        std::filesystem::rename(entry.path(), destination);
    }
}

std::optional<std::int64_t> qwen3TokenId(const Platform::json::Json& value)
{
    // Unsigned values are range-checked first. Ids above the int64 maximum, and any value that is
    // not an integer (float, string, null), give nullopt, which the caller treats as an invalid
    // vocabulary. Negative integers pass.
    if (value.is_number_unsigned()) {
        const auto id = value.get<std::uint64_t>();
        if (id > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(id);
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    return std::nullopt;
}

} // namespace

Qwen3AsrModels Qwen3AsrModels::load(const std::filesystem::path& directory, Platform::ml::ComputeUnits computeUnits)
{
    ModelConfiguration configuration;
    configuration.computeUnits = computeUnits;
    // The second timing log covers the two models and the embedding table; it does not cover the
    // vocabulary load.
    qwen3ModelsLogger().info("Loading Qwen3-ASR models (2-model pipeline) from " + directory.string());
    const Clock::time_point start = Clock::now();
    // Any throw in these steps propagates, and the partly filled set is discarded.
    Qwen3AsrModels models;
    models.audioEncoder = loadModel(kQwen3EncoderName, directory, configuration);
    models.decoderStateful = loadModel(kQwen3DecoderName, directory, configuration);
    models.embeddingWeights = loadEmbeddingWeights(directory);
    qwen3ModelsLogger().info("Loaded Qwen3-ASR models (2-model) in " + elapsedSecondsText(start) + "s");
    models.vocabulary = loadVocabulary(directory);
    return models;
}

std::filesystem::path Qwen3AsrModels::download(Qwen3AsrVariant variant,
    const std::optional<std::filesystem::path>& directory, bool force,
    const DownloadUtils::ProgressHandler& progressHandler, const Platform::CancellationToken& token)
{
    // With no directory given, the variant's default cache folder is used.
    const std::filesystem::path target = directory.value_or(defaultCacheDirectory(variant));
    if (force) {
        std::error_code ignored;
        // Removal errors are ignored, so forcing on a directory that does not exist is fine.
        std::filesystem::remove_all(target, ignored);
    } else if (modelsExist(target)) {
        qwen3ModelsLogger().info("Qwen3-ASR " + variant.rawValue() + " models already present at: " + target.string());
        return target;
    }
    qwen3ModelsLogger().info("Downloading Qwen3-ASR " + variant.rawValue() + " models from the model hub...");
    if (const auto root = qwen3ModelsRootAbove(target, variant.repo())) {
        // Downloading into the root puts the repository at root/<folder name>, which is the target
        // itself, so nothing needs to be moved.
        DownloadUtils::downloadRepo(variant.repo(), *root, std::nullopt, progressHandler, token);
    } else {
        qwen3DownloadThroughStaging(variant.repo(), target, progressHandler, token);
    }
    qwen3ModelsLogger().info("Successfully downloaded Qwen3-ASR " + variant.rawValue() + " models");
    return target;
}

Qwen3AsrModels Qwen3AsrModels::downloadAndLoad(Qwen3AsrVariant variant,
    const std::optional<std::filesystem::path>& directory, Platform::ml::ComputeUnits computeUnits,
    const DownloadUtils::ProgressHandler& progressHandler, const Platform::CancellationToken& token)
{
    // A failing load leaves the downloaded files in place; the next call finds them and skips the
    // hub.
    return load(download(variant, directory, false, progressHandler, token), computeUnits);
}

std::filesystem::path Qwen3AsrModels::defaultCacheDirectory(Qwen3AsrVariant variant)
{
    return modelsRootDirectory() / variant.repo().folderName();
}

std::filesystem::path Qwen3AsrModels::modelsRootDirectory()
{
    return Platform::Paths::applicationSupportDirectory() / "Murmuro" / "Models";
}

bool Qwen3AsrModels::modelsExist(const std::filesystem::path& directory)
{
    // Returns false at the first missing entry.
    for (const std::string& name : { ModelNames::Qwen3ASR::audioEncoderFile, ModelNames::Qwen3ASR::decoderStatefulFile,
             ModelNames::Qwen3ASR::embeddingsFile, kQwen3VocabularyFile }) {
        if (!qwen3EntryExists(directory / name)) {
            return false;
        }
    }
    return true;
}

std::shared_ptr<const Model> Qwen3AsrModels::loadModel(
    const std::string& baseName, const std::filesystem::path& directory, const ModelConfiguration& configuration)
{
    const std::filesystem::path compiled = directory / (baseName + ".mlmodelc");
    const std::filesystem::path package = directory / (baseName + ".mlpackage");
    // A compiled model is preferred. The package is compiled only when no compiled model is
    // present.
    if (!qwen3EntryExists(compiled)) {
        if (!qwen3EntryExists(package)) {
            throw Qwen3AsrError::modelNotFound(baseName);
        }
        qwen3ModelsLogger().info("Compiling " + baseName + ".mlpackage -> .mlmodelc ...");
        const Clock::time_point compileStart = Clock::now();
        const std::filesystem::path temporary = Platform::ml::ModelCompiler::compileModel(package);
        qwen3ModelsLogger().info("  " + baseName + ": compiled in " + elapsedSecondsText(compileStart) + "s");
        std::error_code ignored;
        // Clears whatever sits at the destination, so the copy does not merge into leftover
        // content.
        std::filesystem::remove_all(compiled, ignored);
        try {
            std::filesystem::copy(temporary, compiled, std::filesystem::copy_options::recursive);
        } catch (...) {
            // The compiler's temporary folder is removed before the copy error is rethrown.
            std::filesystem::remove_all(temporary.parent_path(), ignored);
            throw;
        }
        // The compiler's folder holds nothing but the compiled model.
        std::filesystem::remove_all(temporary.parent_path(), ignored);
    }
    const Clock::time_point start = Clock::now();
    // The model is always loaded from the compiled path, whether it was just copied there or
    // already existed.
    auto model = Model::load(compiled, configuration);
    qwen3ModelsLogger().debug("  " + baseName + ": loaded in " + elapsedSecondsText(start) + "s");
    return model;
}

std::shared_ptr<const EmbeddingWeights> Qwen3AsrModels::loadEmbeddingWeights(const std::filesystem::path& directory)
{
    const std::filesystem::path file = directory / ModelNames::Qwen3ASR::embeddingsFile;
    if (!qwen3EntryExists(file)) {
        // The error names the file rather than a model base name.
        throw Qwen3AsrError::modelNotFound(ModelNames::Qwen3ASR::embeddingsFile);
    }
    const Clock::time_point start = Clock::now();
    // The table is shared, so copies of the model set reuse one loaded file.
    auto weights = std::make_shared<const EmbeddingWeights>(file);
    qwen3ModelsLogger().info("Loaded embedding weights in " + elapsedSecondsText(start) + "s ("
        + std::to_string(weights->vocabSize()) + " x " + std::to_string(weights->hiddenSize()) + ")");
    return weights;
}

Qwen3AsrModels::Vocabulary Qwen3AsrModels::loadVocabulary(const std::filesystem::path& directory)
{
    const std::filesystem::path file = directory / kQwen3VocabularyFile;
    if (!qwen3EntryExists(file)) {
        throw Qwen3AsrError::modelNotFound(kQwen3VocabularyFile);
    }
    const Platform::json::Json document = Platform::json::parse(Platform::readWholeFile(file));
    if (!document.is_object()) {
        throw Qwen3AsrError::invalidVocabulary();
    }
    Vocabulary vocabulary;
    // An empty JSON object passes every check and yields an empty vocabulary.
    vocabulary.reserve(document.size());
    for (const auto& [text, value] : document.items()) {
        const auto id = qwen3TokenId(value);
        if (!id) {
            throw Qwen3AsrError::invalidVocabulary();
        }
        // If two texts share one id, the one iterated last replaces the earlier one.
        vocabulary.insert_or_assign(*id, text);
    }
    qwen3ModelsLogger().info("Loaded vocabulary: " + std::to_string(vocabulary.size()) + " tokens");
    return vocabulary;
}

} // namespace Murmuro
