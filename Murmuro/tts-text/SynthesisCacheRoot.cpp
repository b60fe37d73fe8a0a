/*
 * Builds the cache path under the home directory and creates it on every call, so callers receive
 * an existing directory.
 */
#include "Murmuro/tts-text/SynthesisCacheRoot.h"

#include "Platform/Paths.h"
#include "Platform/PrivateDirectories.h"

namespace Murmuro {

std::filesystem::path SynthesisCacheRoot::directory()
{
    const std::filesystem::path directory = Platform::Paths::homeDirectory() / ".cache" / "murmuro";
    Platform::createPrivateDirectories(directory);
    return directory;
}

} // namespace Murmuro
