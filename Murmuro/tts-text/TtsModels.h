#pragma once

#include <filesystem>

namespace Murmuro {

// The Kokoro speech-synthesis model set and where it is cached.
class TtsModels {
public:
    TtsModels() = delete;

    // The synthesis cache, "<home>/.cache/murmuro", created with its parents
    // when missing. Deliberately under the home directory rather than the XDG
    // cache: the application links its bundled Kokoro folder into
    // "Models/kokoro" below it. Throws std::filesystem::filesystem_error when
    // the directory cannot be created.
    static std::filesystem::path cacheDirectoryURL();
};

} // namespace Murmuro
