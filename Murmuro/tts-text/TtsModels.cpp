/*
 * Returns the synthesis cache directory under the home directory, creating it with its parents on
 * each call.
 */
#include "Murmuro/tts-text/TtsModels.h"

#include "Platform/Paths.h"

namespace Murmuro {

std::filesystem::path TtsModels::cacheDirectoryURL()
{
    const std::filesystem::path directory = Platform::Paths::homeDirectory() / ".cache" / "murmuro";
    std::filesystem::create_directories(directory);
    return directory;
}

} // namespace Murmuro
