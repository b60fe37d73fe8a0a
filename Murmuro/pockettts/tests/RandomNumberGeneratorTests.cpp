#include "Murmuro/testing/ScriptedRandomNumberGenerator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <stdexcept>

namespace {

using Murmuro::testing::ScriptedRandomNumberGenerator;

constexpr std::uint32_t noiseBound = (1u << 24) + 1;

TEST(RandomNumberGeneratorTests, BoundedDrawTakesTheHighWordOfTheLowWordTimesTheBound)
{
    const struct {
        std::uint64_t value;
        std::uint32_t bound;
        std::uint32_t expected;
    } cases[] = {
        { 1, noiseBound, 0 },
        { 0xFFFFFFFFull, noiseBound, 1u << 24 },
        // Only the low 32 bits of the generator's value count.
        { 0xDEADBEEF00000001ull, noiseBound, 0 },
        { 0x80000000ull, noiseBound, 1u << 23 },
        { 0x80000001ull, 10, 5 },
        { 0xFFFFFFFFull, 1, 0 },
    };
    for (const auto& c : cases) {
        ScriptedRandomNumberGenerator rng({ c.value });
        EXPECT_EQ(rng.nextBelow(c.bound), c.expected) << std::hex << c.value << " bound " << std::dec << c.bound;
        EXPECT_EQ(rng.drawCount(), 1u);
    }
}

TEST(RandomNumberGeneratorTests, BoundedDrawRejectsTheBiasedLowProductsAndDrawsAgain)
{
    // 0 gives a low word of 0, below (2^32 − B) mod B = 16,777,161: rejected.
    // 16 gives 268,435,472 = 16 × B, low word 268,435,472: kept.
    ScriptedRandomNumberGenerator rng({ 0, 0, 16 });
    EXPECT_EQ(rng.nextBelow(noiseBound), 0u);
    EXPECT_EQ(rng.drawCount(), 3u);

    // A power of two divides 2^32: nothing is biased, nothing rejected.
    ScriptedRandomNumberGenerator powerOfTwo({ 0 });
    EXPECT_EQ(powerOfTwo.nextBelow(1u << 31), 0u);
    EXPECT_EQ(powerOfTwo.drawCount(), 1u);
}

TEST(RandomNumberGeneratorTests, ABoundOfZeroIsRefusedWithoutADraw)
{
    // No value lies below 0; the draw would otherwise answer 0 as if it did.
    ScriptedRandomNumberGenerator rng({ 0xFFFFFFFFull });
    EXPECT_THROW(rng.nextBelow(0), std::invalid_argument);
    EXPECT_EQ(rng.drawCount(), 0u);
}

} // namespace
