/*
 * Tests describe for double and float: the shortest text of the value, with .0 added to whole
 * numbers and exponent form for very large or very small magnitudes.
 */
#include "Platform/text/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(NumberText, DescribesDoublesInShortestFormWithAtLeastOneDecimal)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        { 16000.0, "16000.0" },
        { 44100.0, "44100.0" },
        { 100000.0, "100000.0" },
        { 22050.5, "22050.5" },
        { 0.0, "0.0" },
        { -2.0, "-2.0" },
        { 1.0 / 3.0, "0.3333333333333333" },
        { 0.1, "0.1" },
        { 1e16, "1e+16" },
        { 1e-5, "1e-05" },
        { std::nan(""), "nan" },
        { std::numeric_limits<double>::infinity(), "inf" },
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(Platform::text::describe(entry.value), entry.text);
    }
}

TEST(NumberText, DescribesFloatsInTheShortestFormOfTheFloat)
{
    // Floats use the float's own shortest form, so 3.9f prints 3.9 rather than a longer double
    // expansion. 16777216 (2^24) already switches to exponent form, while 16777215 does not.
    const struct {
        float value;
        const char* text;
    } cases[] = {
        { 0.5f, "0.5" },
        { 4.0f, "4.0" },
        { 3.9f, "3.9" },
        { 0.1f, "0.1" },
        { -0.0f, "-0.0" },
        { 1e-5f, "1e-05" },
        { 16777215.0f, "16777215.0" },
        { 16777216.0f, "1.6777216e+07" },
        { std::numeric_limits<float>::infinity(), "inf" },
        { -std::numeric_limits<float>::infinity(), "-inf" },
        { std::nanf(""), "nan" },
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(Platform::text::describe(entry.value), entry.text);
    }
}
