#pragma once

#include <string>

namespace Murmuro {

// Selects which of the recogniser's two decoder states a call uses.
enum class AudioSource {
    microphone,
    system,
};

// The case name: "microphone" or "system".
inline std::string description(AudioSource source)
{
    return source == AudioSource::system ? "system" : "microphone";
}

} // namespace Murmuro
