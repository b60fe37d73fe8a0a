#pragma once

#include <filesystem>

namespace Murmuro {

// The Kokoro speech-synthesis model set and where it is cached.
class TtsModels {
public:
    // The synthesis cache root (SynthesisCacheRoot::directory()): where the
    // application places the Kokoro files of its resources. Throws
    // std::filesystem::filesystem_error when it cannot be created.
    static std::filesystem::path cacheDirectoryURL();
    // The same root, for the engine's own Kokoro code.
    static std::filesystem::path getCacheDirectory();
};

} // namespace Murmuro
