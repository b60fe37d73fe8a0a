#pragma once

namespace Murmuro {

// How SpeakerManager::initializeKnownSpeakers treats a given speaker whose id
// is already in the database.
enum class SpeakerInitializationMode {
    reset,
    merge,
    overwrite,
    skip,
};

} // namespace Murmuro
