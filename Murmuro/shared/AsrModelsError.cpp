/*
 * Builds the model-set errors. Each factory stores the payload and composes the fixed English
 * message passed to the base.
 */
#include "Murmuro/shared/AsrModelsError.h"

namespace Murmuro {

AsrModelsError AsrModelsError::modelNotFound(const std::string& name, const std::filesystem::path& location)
{
    // Only this kind carries a location; the others pass an empty path.
    return AsrModelsError(
        Kind::modelNotFound, name, location, "ASR model '" + name + "' not found at: " + location.string());
}

AsrModelsError AsrModelsError::downloadFailed(const std::string& detail)
{
    return AsrModelsError(Kind::downloadFailed, detail, {}, "Failed to download ASR models: " + detail);
}

AsrModelsError AsrModelsError::loadingFailed(const std::string& detail)
{
    return AsrModelsError(Kind::loadingFailed, detail, {}, "Failed to load ASR models: " + detail);
}

AsrModelsError AsrModelsError::modelCompilationFailed(const std::string& detail)
{
    // This message also tells the user to delete the models and download them again.
    return AsrModelsError(Kind::modelCompilationFailed, detail, {},
        "Failed to compile ASR models: " + detail + ". Try deleting the models and re-downloading.");
}

} // namespace Murmuro
