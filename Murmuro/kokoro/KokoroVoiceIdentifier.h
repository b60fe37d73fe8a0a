#pragma once

#include <string>

namespace Murmuro {

// Voice ids end up in file paths and hub URLs, so only the shape every
// Kokoro voice has is let through: two lower-case letters, "_", then
// lower-case letters, digits and "_" ("af_heart", "zm_yunxi").
struct KokoroVoiceIdentifier {
    KokoroVoiceIdentifier() = delete;

    static bool isValid(const std::string& voice);
};

} // namespace Murmuro
