#pragma once

#include "Murmuro/kokoro/ChunkInfo.h"
#include "Murmuro/kokoro/Diagnostics.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace Murmuro::KokoroSynthesizer {

struct SynthesisResult {
    // A complete WAV file.
    std::vector<std::uint8_t> audio {};
    // In chunk order.
    std::vector<ChunkInfo> chunks {};
    std::optional<Diagnostics> diagnostics {};

    bool operator==(const SynthesisResult&) const = default;
};

} // namespace Murmuro::KokoroSynthesizer
