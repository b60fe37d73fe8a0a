#include "Murmuro/kokoro/TtsModels.h"

#include "Murmuro/tts-text/SynthesisCacheRoot.h"

namespace Murmuro {

std::filesystem::path TtsModels::cacheDirectoryURL()
{
    return getCacheDirectory();
}

std::filesystem::path TtsModels::getCacheDirectory()
{
    return SynthesisCacheRoot::directory();
}

} // namespace Murmuro
