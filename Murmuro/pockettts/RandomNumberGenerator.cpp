/*
 * Maps a 64-bit draw onto [0, upperBound) by multiplying its low 32 bits by the bound and keeping
 * the high half, redrawing the few low halves that would bias the result.
 */
#include "Murmuro/pockettts/RandomNumberGenerator.h"

#include <stdexcept>

namespace Murmuro {

std::uint32_t RandomNumberGenerator::nextBelow(std::uint32_t upperBound)
{
    if (upperBound == 0) {
        throw std::invalid_argument("RandomNumberGenerator::nextBelow: the bound must be above 0");
    }
    const auto draw = [&] { return std::uint64_t { static_cast<std::uint32_t>(next()) } * upperBound; };
    std::uint64_t product = draw();
    if (static_cast<std::uint32_t>(product) < upperBound) {
        // This is 2^32 mod upperBound; for a bound of 3 it is 1, so only a low half of 0 is
        // redrawn.
        const std::uint32_t threshold = (0u - upperBound) % upperBound;
        while (static_cast<std::uint32_t>(product) < threshold) {
            product = draw();
        }
    }
    return static_cast<std::uint32_t>(product >> 32);
}

} // namespace Murmuro
