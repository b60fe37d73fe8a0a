#pragma once

#include "Murmuro/asr/AsrModels.h"
#include "Platform/KindedError.h"
#include "Platform/ml/Model.h"
#include "Platform/ml/ModelConfiguration.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Corvale {

// The speech models the application carries with it, so the user never
// downloads them: the Parakeet v2 transducer, loaded into an engine model
// set, and the Kokoro folder, mirrored by symbolic links into the speech
// synthesis cache where the engine looks for it.
//
// The model folder is the first of "MurmuroModels",
// "CorvaleResources/MurmuroModels" and "Resources/MurmuroModels" that exists
// below a resource directory. Every operation blocks on the file system and
// model loading: call it off the GUI thread.
class BundledMurmuroModels {
public:
    // What is wrong with the resources. The description is shown to the user
    // as it is.
    enum class ModelErrorKind {
        requiredAssetMissing,
        resourcesMissing,
    };

    class ModelError : public Platform::KindedError<ModelErrorKind> {
    public:
        // `assetName` is the missing item's last path component; empty for
        // resourcesMissing.
        ModelError(Kind kind, std::string assetName = {});

        const std::string& assetName() const noexcept { return assetName_; }

        static std::string errorDescription(Kind kind, const std::string& assetName);

    private:
        std::string assetName_;
    };

    // Opens one compiled model folder with a configuration; throws what the
    // loader throws.
    using ModelLoader = std::function<std::shared_ptr<const Platform::ml::Model>(
        const std::filesystem::path& compiledModelFolder, const Platform::ml::ModelConfiguration& configuration)>;

    BundledMurmuroModels() = delete;

    // The transducer set, release v2: preprocessor on the CPU alone, encoder,
    // decoder and joint with AsrModels::defaultConfiguration(), which the set
    // records. Throws ModelError for a missing model folder, a missing item
    // or a vocabulary without one usable entry; loader, file and JSON errors
    // pass through unchanged.
    static Murmuro::AsrModels loadParakeetModels();
    static Murmuro::AsrModels loadParakeetModels(
        const std::vector<std::filesystem::path>& resourceDirectories, const ModelLoader& loadModel = platformLoader());

    // What loadParakeetModels() would refuse before it loads anything: no
    // model folder, or the first of the five transducer items that is
    // missing. None when all are there; nothing is read or loaded, so it
    // takes a few file-system lookups, still blocking: off the GUI thread.
    static std::optional<ModelError> missingParakeetModels();
    static std::optional<ModelError> missingParakeetModels(
        const std::vector<std::filesystem::path>& resourceDirectories);

    // How the user makes the models on Linux, where they do not come with
    // the application: one Chinese sentence for texts that tell why the
    // transducer is unavailable.
    static std::string howToMakeModels();

    // Links everything of the Kokoro folder that the cache's "Models/kokoro"
    // lacks, recursively: files and compiled models as links, other folders
    // (the voices, which the engine adds to) as folders of the cache holding
    // links. Existing entries are never replaced; dangling links, and links
    // to such a folder in the resources, are. Returns "kokoro_21_15s.mlmodelc" inside the resources.
    // Throws ModelError when the model folder or that model is missing;
    // file-system errors pass through, leaving the links made so far.
    static std::filesystem::path prepareKokoroCacheLinks();
    static std::filesystem::path prepareKokoroCacheLinks(const std::vector<std::filesystem::path>& resourceDirectories);
    // Every place below `resourceDirectories` where prepareKokoroCacheLinks
    // may look for "kokoro_21_15s.mlmodelc", existing or not, in the order
    // it looks. Reads nothing.
    static std::vector<std::filesystem::path> kokoroModelPlaces(
        const std::vector<std::filesystem::path>& resourceDirectories);

    // Where the application's resources are: the executable's folder, then,
    // in a developer build (Debug, or the CMake option
    // CORVALE_DEVELOPER_BUILD), the source tree it was built from.
    static std::vector<std::filesystem::path> resourceDirectories();

    // Platform::ml::Model::load.
    static ModelLoader platformLoader();

    // The id-to-token table of a vocabulary document, read as the engine
    // reads it (Murmuro::AsrModels::vocabularyFromJson); a document that is
    // not an object of texts yields an empty table. Malformed JSON throws
    // Platform::json::DecodingError.
    static std::map<int, std::string> parseVocabulary(const std::string& json);
};

} // namespace Corvale
