/*
 * Checks fixedDecimal against snprintf's %.*f for values near or at rounding halves, extreme
 * magnitudes and zero digits, and against fixed text for non-finite values.
 */
#include "Platform/text/FixedDecimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

using Platform::text::fixedDecimal;

TEST(FixedDecimal, WritesWhatPrintfWritesInTheCLocale)
{
    // 0.15 and 2.675 are stored slightly below their halves, while 0.25, 0.5 and 1.5 are exact
    // binary ties.
    const struct {
        double value;
        int digits;
    } cases[] = {
        { 0.4, 2 },
        { 2.5, 2 },
        { 12.0, 1 },
        { 0.05, 1 },
        { 0.15, 1 },
        { 0.25, 1 },
        { 2.675, 2 },
        { -0.04, 1 },
        { 1e20, 1 },
        { 1e-7, 3 },
        { 123.456, 0 },
        { 0.5, 0 },
        { 1.5, 0 },
        { static_cast<double>(0.4f), 2 },
        { std::numeric_limits<double>::max(), 2 },
    };
    for (const auto& entry : cases) {
        // DBL_MAX in %.2f has 309 integer digits, which fits in 400 chars.
        char expected[400];
        std::snprintf(expected, sizeof expected, "%.*f", entry.digits, entry.value);
        EXPECT_EQ(fixedDecimal(entry.value, entry.digits), expected) << entry.value;
    }
}

TEST(FixedDecimal, NonFiniteValues)
{
    EXPECT_EQ(fixedDecimal(std::numeric_limits<double>::infinity(), 1), "inf");
    EXPECT_EQ(fixedDecimal(-std::numeric_limits<double>::infinity(), 2), "-inf");
    EXPECT_EQ(fixedDecimal(std::nan(""), 2), "nan");
}
