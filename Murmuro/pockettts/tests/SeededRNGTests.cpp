/*
 * Checks SeededRNG against fixed values. A seed is expanded through SplitMix64 into the four-word
 * state, and next() then draws xoshiro256** outputs. Each row fixes a seed, the state it must give
 * and the first four outputs, so a change to either seeding or stepping fails one of the two
 * checks.
 */
#include "Murmuro/pockettts/SeededRNG.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

using Murmuro::SeededRNG;
using ::testing::ElementsAreArray;

// Golden values from an independent reference of SplitMix64 and
// xoshiro256** (seed 0's first SplitMix64 output is the published
// 0xE220A8397B1DCDAF).
TEST(SeededRNGTests, SeedsThroughSplitMix64AndDrawsXoshiro256StarStar)
{
    // Rows cover seed 0, a small seed and the all-ones seed.
    const struct {
        std::uint64_t seed;
        std::array<std::uint64_t, 4> state;
        std::array<std::uint64_t, 4> outputs;
    } cases[] = {
        { 0, { 0xe220a8397b1dcdafull, 0x6e789e6aa1b965f4ull, 0x06c45d188009454full, 0xf88bb8a8724c81ecull },
            { 0x99ec5f36cb75f2b4ull, 0xbf6e1f784956452aull, 0x1a5f849d4933e6e0ull, 0x6aa594f1262d2d2cull } },
        { 42, { 0xbdd732262feb6e95ull, 0x28efe333b266f103ull, 0x47526757130f9f52ull, 0x581ce1ff0e4ae394ull },
            { 0x15780b2e0c2ec716ull, 0x6104d9866d113a7eull, 0xae17533239e499a1ull, 0xecb8ad4703b360a1ull } },
        { 0xFFFFFFFFFFFFFFFFull,
            { 0xe4d971771b652c20ull, 0xe99ff867dbf682c9ull, 0x382ff84cb27281e9ull, 0x6d1db36ccba982d2ull },
            { 0x8f5520d52a7ead08ull, 0xc476a018caa1802dull, 0x81de31c0d260469eull, 0xbf658d7e065f3c2full } },
    };
    for (const auto& c : cases) {
        SeededRNG rng(c.seed);
        // Reads the state member directly, before any draw has changed it.
        EXPECT_THAT(rng.state, ElementsAreArray(c.state)) << c.seed;
        std::array<std::uint64_t, 4> outputs {};
        // Each next() advances the state, so the outputs are compared in draw order.
        for (auto& output : outputs) {
            output = rng.next();
        }
        EXPECT_THAT(outputs, ElementsAreArray(c.outputs)) << c.seed;
    }
}

} // namespace
