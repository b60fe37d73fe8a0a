#include "Murmuro/tts-text/SynthesisCacheRoot.h"

#include "Platform/Paths.h"

namespace Murmuro {

std::filesystem::path SynthesisCacheRoot::directory()
{
    const std::filesystem::path directory = Platform::Paths::homeDirectory() / ".cache" / "murmuro";
    std::filesystem::create_directories(directory);
    return directory;
}

} // namespace Murmuro
