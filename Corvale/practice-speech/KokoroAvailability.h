#pragma once

namespace Corvale {

// Whether the practice voices can speak with Kokoro, as the last look at the
// disk found its model: before the first look nothing is known.
enum class KokoroAvailability {
    unknown,
    available,
    // The model scripts/convert-models writes is not among the
    // application's resources: the system voice speaks every sentence.
    modelMissing,
};

} // namespace Corvale
