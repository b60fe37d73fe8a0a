#pragma once

#include "Murmuro/shared/ModelNames.h"

#include <cstdint>
#include <map>

namespace Murmuro::KokoroSynthesizer {

// Memory and disk figures of one synthesis (not the application's event
// recorder of the same short name).
struct Diagnostics {
    // Bytes on disk of each model package used.
    std::map<ModelNames::TTS::Variant, std::int64_t> variantFootprints {};
    std::int64_t lexiconEntryCount = 0;
    std::int64_t lexiconEstimatedBytes = 0;
    // 4 bytes per sample of the final audio.
    std::int64_t audioSampleBytes = 0;
    std::int64_t outputWavBytes = 0;

    Diagnostics updating(std::int64_t newAudioSampleBytes, std::int64_t newOutputWavBytes) const
    {
        Diagnostics copy = *this;
        copy.audioSampleBytes = newAudioSampleBytes;
        copy.outputWavBytes = newOutputWavBytes;
        return copy;
    }

    bool operator==(const Diagnostics&) const = default;
};

} // namespace Murmuro::KokoroSynthesizer
