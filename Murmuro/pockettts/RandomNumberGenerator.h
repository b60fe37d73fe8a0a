#pragma once

#include <cstdint>

namespace Murmuro {

// A source of uniformly distributed 64-bit values, such as the seeded
// generator of synthesis, so that a fixed seed reproduces the noise and with
// it the audio.
class RandomNumberGenerator {
public:
    virtual ~RandomNumberGenerator() = default;

    virtual std::uint64_t next() = 0;

    // A value uniformly drawn from [0, upperBound) by Lemire's nearly
    // divisionless method on the low 32 bits of next(); nearly every draw
    // takes one value. Throws std::invalid_argument, drawing nothing, for an
    // `upperBound` of 0: no value lies below it.
    std::uint32_t nextBelow(std::uint32_t upperBound);
};

} // namespace Murmuro
