/*
 * Finds the bundled model folder below the resource directories, checks the Parakeet items and
 * loads them through a replaceable loader, and mirrors the Kokoro folder into the synthesis cache
 * by links. modelFolder is the first step of every lookup and throws resourcesMissing when no
 * candidate exists, while item checks throw requiredAssetMissing naming the item.
 * linkMissingContents walks the Kokoro source recursively, linking files and compiled models whole
 * and recreating other folders as real directories so the engine's writes land in the cache.
 */
#include "Corvale/capture/BundledMurmuroModels.h"

#include "Murmuro/kokoro/TtsModels.h"
#include "Platform/PrivateDirectories.h"
#include "Platform/ReadWholeFile.h"
#include "Platform/json/Json.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>

namespace Corvale {

namespace fs = std::filesystem;

namespace {

// Tried in this order under each resource directory; all three are tried under the first directory
// before any under the next, and the first that exists wins.
const char* const modelFolderCandidates[] = {
    "MurmuroModels",
    "CorvaleResources/MurmuroModels",
    "Resources/MurmuroModels",
};

constexpr const char* parakeetDirectory = "Models/parakeet-tdt-0.6b-v2-coreml";
constexpr const char* encoderName = "Encoder.mlmodelc";
constexpr const char* preprocessorName = "Preprocessor.mlmodelc";
constexpr const char* decoderName = "Decoder.mlmodelc";
constexpr const char* jointName = "JointDecision.mlmodelc";
constexpr const char* vocabularyName = "parakeet_vocab.json";
constexpr const char* kokoroDirectory = "Models/kokoro";
constexpr const char* kokoroMarkerName = "kokoro_21_15s.mlmodelc";

// Follows symbolic links; an unreadable path counts as absent.
bool existsAt(const fs::path& path)
{
    std::error_code ignored;
    return fs::exists(path, ignored);
}

fs::path modelFolder(const std::vector<fs::path>& resourceDirectories)
{
    for (const fs::path& resources : resourceDirectories) {
        for (const char* candidate : modelFolderCandidates) {
            const fs::path folder = resources / candidate;
            if (existsAt(folder)) {
                return folder;
            }
        }
    }
    throw BundledMurmuroModels::ModelError(BundledMurmuroModels::ModelError::Kind::resourcesMissing);
}

struct ItemKind {
    bool isDirectory = false;
    bool isSymbolicLink = false;
};

// The entry itself, not what a link points to.
ItemKind kindOf(const fs::path& path)
{
    const fs::file_status status = fs::symlink_status(path);
    return { fs::is_directory(status), fs::is_symlink(status) };
}

// A compiled model folder is one item the engine only reads; any other
// folder (the voices) is one the engine writes into, and a link would send
// those writes into the application's read-only resources.
bool isLinkedWhole(const fs::path& item, const ItemKind& kind)
{
    return !kind.isDirectory || item.extension() == ".mlmodelc";
}

void linkMissingContents(const fs::path& source, const fs::path& target)
{
    for (const fs::directory_entry& entry : fs::directory_iterator(source)) {
        const fs::path item = entry.path();
        // Skips hidden entries such as dot-files, so none of them is linked into the cache.
        if (item.filename().string().starts_with('.')) {
            continue;
        }
        const fs::path destination = target / item.filename();
        const ItemKind itemKind = kindOf(item);
        std::error_code ignored;
        // For a folder that is to be recreated, a destination that is a link to exactly this
        // source folder is removed, so the steps below rebuild it as a real directory.
        if (!isLinkedWhole(item, itemKind) && fs::is_symlink(fs::symlink_status(destination, ignored))
            && fs::read_symlink(destination, ignored) == fs::absolute(item)) {
            // Left by an earlier version that linked every folder whole.
            fs::remove(destination);
        }
        // exists follows links, so a link whose target is gone counts as absent and is handled
        // below, while anything present is kept.
        if (existsAt(destination)) {
            // A present real folder is filled in recursively; a present file, a link, or an entry
            // of another kind is left as it is.
            if (itemKind.isDirectory) {
                const ItemKind existing = kindOf(destination);
                if (existing.isDirectory && !existing.isSymbolicLink) {
                    linkMissingContents(item, destination);
                }
            }
            continue;
        }
        // The destination is absent by exists here, so a remaining symlink is dangling and must go
        // before a new entry can take its name.
        if (fs::is_symlink(fs::symlink_status(destination, ignored))) {
            fs::remove(destination);
        }
        if (isLinkedWhole(item, itemKind)) {
            // An absolute target keeps the link valid wherever the cache lives, even when the
            // resource directories were given as relative paths.
            fs::create_symlink(fs::absolute(item), destination);
        } else {
            Platform::createPrivateDirectories(destination);
            linkMissingContents(item, destination);
        }
    }
}

// The transducer directory once its five items are there; throws ModelError
// for the model folder or the first item that is missing.
fs::path parakeetFolder(const std::vector<fs::path>& resourceDirectories)
{
    // The items are checked in this order, so with several missing the error names the first of
    // encoder, preprocessor, decoder, joint, vocabulary.
    const fs::path directory = modelFolder(resourceDirectories) / parakeetDirectory;
    for (const char* name : { encoderName, preprocessorName, decoderName, jointName, vocabularyName }) {
        if (!existsAt(directory / name)) {
            throw BundledMurmuroModels::ModelError(BundledMurmuroModels::ModelError::Kind::requiredAssetMissing, name);
        }
    }
    return directory;
}

} // namespace

BundledMurmuroModels::ModelError::ModelError(Kind kind, std::string assetName)
    : KindedError(kind, errorDescription(kind, assetName))
    , assetName_(std::move(assetName))
{
}

std::string BundledMurmuroModels::ModelError::errorDescription(Kind kind, const std::string& assetName)
{
    switch (kind) {
    case Kind::requiredAssetMissing:
        return "App 内置语音模型缺少 " + assetName + "。";
    case Kind::resourcesMissing:
        return "App 内置语音模型不可用。";
    }
    // Reached only for a kind value outside the two enumerators, such as one made by a cast; it
    // falls back to the generic text.
    return "App 内置语音模型不可用。";
}

std::vector<fs::path> BundledMurmuroModels::resourceDirectories()
{
    std::vector<fs::path> directories;
    std::error_code error;
    // On Linux this link names the running binary; when it can't be read the executable's folder
    // is left out, and an empty list makes modelFolder throw resourcesMissing.
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        directories.push_back(executable.parent_path());
    }
#ifdef CORVALE_DEVELOPER_BUILD
    // A developer build runs where it was built: three levels above this
    // file is the source tree, which holds CorvaleResources/. Never in a
    // release, whose models are only those installed with it.
    const fs::path thisFile(__FILE__);
    if (thisFile.is_absolute()) {
        directories.push_back(thisFile.parent_path().parent_path().parent_path());
    }
#endif
    return directories;
}

BundledMurmuroModels::ModelLoader BundledMurmuroModels::platformLoader()
{
    return [](const fs::path& folder, const Platform::ml::ModelConfiguration& configuration) {
        return std::shared_ptr<const Platform::ml::Model>(Platform::ml::Model::load(folder, configuration));
    };
}

Murmuro::AsrModels BundledMurmuroModels::loadParakeetModels()
{
    return loadParakeetModels(resourceDirectories());
}

std::optional<BundledMurmuroModels::ModelError> BundledMurmuroModels::missingParakeetModels()
{
    return missingParakeetModels(resourceDirectories());
}

std::optional<BundledMurmuroModels::ModelError> BundledMurmuroModels::missingParakeetModels(
    const std::vector<fs::path>& resourceDirectories)
{
    try {
        // Runs the same existence checks loading does; a ModelError becomes the result instead of
        // propagating.
        parakeetFolder(resourceDirectories);
    } catch (const ModelError& error) {
        return error;
    }
    return std::nullopt;
}

std::string BundledMurmuroModels::howToMakeModels()
{
    return "需要先用 scripts/convert-models 生成模型，见 README“Models”。";
}

Murmuro::AsrModels BundledMurmuroModels::loadParakeetModels(
    const std::vector<fs::path>& resourceDirectories, const ModelLoader& loadModel)
{
    // Fails before any model is loaded when an item is missing, so a partial set is never built.
    const fs::path directory = parakeetFolder(resourceDirectories);

    const Platform::ml::ModelConfiguration configuration = Murmuro::AsrModels::defaultConfiguration();
    Platform::ml::ModelConfiguration cpuOnly;
    cpuOnly.computeUnits = Platform::ml::ComputeUnits::cpuOnly;

    Murmuro::AsrModels models;
    models.preprocessor = loadModel(directory / preprocessorName, cpuOnly);
    models.encoder = loadModel(directory / encoderName, configuration);
    models.decoder = loadModel(directory / decoderName, configuration);
    models.joint = loadModel(directory / jointName, configuration);
    models.vocabulary = parseVocabulary(Platform::readWholeFile(directory / vocabularyName));
    // An empty table means the JSON parsed but held no usable entry; it is reported the same way
    // as a missing vocabulary file.
    if (models.vocabulary.empty()) {
        throw ModelError(ModelError::Kind::requiredAssetMissing, vocabularyName);
    }
    // Records the configuration the encoder, decoder and joint were loaded with, not the CPU-only
    // one.
    models.configuration = configuration;
    models.version = Murmuro::AsrModelVersion::v2;
    return models;
}

std::map<int, std::string> BundledMurmuroModels::parseVocabulary(const std::string& json)
{
    // vocabularyFromJson yields none for a document of the wrong shape; value_or turns that into
    // an empty table for the caller to reject.
    return Murmuro::AsrModels::vocabularyFromJson(json).value_or(std::map<int, std::string> {});
}

fs::path BundledMurmuroModels::prepareKokoroCacheLinks()
{
    return prepareKokoroCacheLinks(resourceDirectories());
}

fs::path BundledMurmuroModels::prepareKokoroCacheLinks(const std::vector<fs::path>& resourceDirectories)
{
    const fs::path source = modelFolder(resourceDirectories) / kokoroDirectory;
    // Only the marker model is checked before linking; other missing Kokoro items are simply not
    // linked.
    if (!existsAt(source / kokoroMarkerName)) {
        throw ModelError(ModelError::Kind::requiredAssetMissing, kokoroMarkerName);
    }
    const fs::path target = Murmuro::TtsModels::cacheDirectoryURL() / kokoroDirectory;
    // The target folder must exist before the walk, which links into it without creating it first.
    Platform::createPrivateDirectories(target);
    linkMissingContents(source, target);
    return source / kokoroMarkerName;
}

std::vector<fs::path> BundledMurmuroModels::kokoroModelPlaces(const std::vector<fs::path>& resourceDirectories)
{
    std::vector<fs::path> places;
    for (const fs::path& resources : resourceDirectories) {
        for (const char* candidate : modelFolderCandidates) {
            // Built in the same directory-then-candidate order modelFolder searches, without
            // touching the disk.
            places.push_back(resources / candidate / kokoroDirectory / kokoroMarkerName);
        }
    }
    return places;
}

} // namespace Corvale
