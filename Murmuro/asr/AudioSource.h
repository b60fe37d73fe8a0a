#pragma once

namespace Murmuro {

// Selects which of the recogniser's two decoder states a call uses.
enum class AudioSource {
    microphone,
    system,
};

} // namespace Murmuro
