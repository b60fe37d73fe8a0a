/*
 * Checks that float arrays survive writeInOrder and parse unchanged, and that decodeFloatArray
 * rejects other shapes.
 */
#include "Platform/json/FloatArray.h"

#include <gtest/gtest.h>

#include <vector>

namespace json = Platform::json;

TEST(FloatArray, RoundTripsFloatsExactlyInTheirShortestForm)
{
    const std::vector<float> values { 0.1f, -0.7071068f, 1.0f / 3.0f, 1e-30f, 3.4e38f, 0.0f };
    const std::string text = json::writeInOrder(json::encodeFloatArray(values));
    EXPECT_EQ(text.substr(0, 11), "[0.1,-0.707");
    EXPECT_EQ(json::decodeFloatArray(json::parse(text), "v"), values);
}

TEST(FloatArray, RejectsWhatIsNotAnArrayOfFloats)
{
    // 1e39 parses as a double but is past the float range, so it is rejected rather than read as
    // infinity.
    for (const char* text : { R"({"a":1})", R"([1,"2"])", R"([1,null])", "[1e39]" }) {
        EXPECT_THROW(json::decodeFloatArray(json::parse(text), "v"), json::DecodingError) << text;
    }
}
