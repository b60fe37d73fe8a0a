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
