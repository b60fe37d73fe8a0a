#pragma once

#include "Murmuro/pockettts/RandomNumberGenerator.h"

#include <array>
#include <cstdint>

namespace Murmuro {

// The noise generator of synthesis: xoshiro256** seeded through SplitMix64,
// both the published reference algorithms, so a seed gives the same stream
// here as in any reference implementation.
class SeededRNG final : public RandomNumberGenerator {
public:
    explicit SeededRNG(std::uint64_t seed);

    std::uint64_t next() override;

    // 64 unpredictable bits from the system's secure random source, for a
    // call that names no seed.
    static std::uint64_t randomSeed();

    // s0, s1, s2, s3.
    std::array<std::uint64_t, 4> state {};
};

} // namespace Murmuro
