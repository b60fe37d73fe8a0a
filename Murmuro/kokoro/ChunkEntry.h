#pragma once

#include "Murmuro/kokoro/ChunkInfoTemplate.h"
#include "Murmuro/tts-text/TextChunk.h"

#include <cstdint>
#include <vector>

namespace Murmuro {

// A chunk with its model input ids, boundary tokens included.
struct ChunkEntry {
    TextChunk chunk {};
    std::vector<std::int32_t> inputIds {};
    ChunkInfoTemplate template_ {}; // `template` is a keyword in C++

    bool operator==(const ChunkEntry&) const = default;
};

} // namespace Murmuro
