#pragma once

#include <filesystem>

namespace Murmuro {

// Where every speech-synthesis file lives: the Kokoro models, vocabulary,
// lexicon and voices, and the grapheme-to-phoneme models.
class SynthesisCacheRoot {
public:
    SynthesisCacheRoot() = delete;

    // "<home>/.cache/murmuro", created with its parents when missing.
    // Deliberately under the home directory rather than the XDG cache: the
    // application links its bundled Kokoro folder into "Models/kokoro" below
    // it. Throws std::filesystem::filesystem_error when the directory cannot
    // be created.
    static std::filesystem::path directory();
};

} // namespace Murmuro
