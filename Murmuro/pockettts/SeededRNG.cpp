/*
 * Fills the four xoshiro state words from successive SplitMix64 outputs of the seed, steps the
 * generator, and takes a fresh seed from the secure random source.
 */
#include "Murmuro/pockettts/SeededRNG.h"

#include "Platform/crypto/SecureRandom.h"

#include <bit>
#include <cstring>

namespace Murmuro {

SeededRNG::SeededRNG(std::uint64_t seed)
{
    std::uint64_t z = seed;
    for (std::uint64_t& word : state) {
        z += 0x9E3779B97F4A7C15ull;
        std::uint64_t mixed = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBull;
        word = mixed ^ (mixed >> 31);
    }
}

std::uint64_t SeededRNG::next()
{
    auto& [s0, s1, s2, s3] = state;
    // The output comes from s1 before the state moves on, so the first call already mixes all four
    // seeded words.
    const std::uint64_t result = std::rotl(s1 * 5, 7) * 9;
    const std::uint64_t t = s1 << 17;
    s2 ^= s0;
    s3 ^= s1;
    s1 ^= s2;
    s0 ^= s3;
    s2 ^= t;
    s3 = std::rotl(s3, 45);
    return result;
}

std::uint64_t SeededRNG::randomSeed()
{
    const auto bytes = Platform::crypto::SecureRandom::bytes(sizeof(std::uint64_t));
    std::uint64_t seed = 0;
    // The eight bytes are read in the machine's byte order.
    std::memcpy(&seed, bytes.data(), sizeof seed);
    return seed;
}

} // namespace Murmuro
