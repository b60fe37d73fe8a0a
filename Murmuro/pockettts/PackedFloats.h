#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Murmuro {

// The file layout of every PocketTTS float table, voice prompt and Mimi state
// tensor: IEEE-754 32-bit floats, little-endian, packed without header,
// padding or trailer.
struct PackedFloats {
    PackedFloats() = delete;

    // Fills `destination` from the first 4 × destination.size() bytes, which
    // the caller guarantees are there.
    static void read(std::string_view bytes, std::span<float> destination);
    // The first `count` floats of `bytes` (at least 4 × count long).
    static std::vector<float> read(std::string_view bytes, std::size_t count);

    static std::string write(std::span<const float> values);
};

} // namespace Murmuro
