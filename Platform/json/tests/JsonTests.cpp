/*
 * Unit tests that pin the JSON layer's contract. They check the exact text the canonical and
 * in-order writers produce, exact double round trips, and the refusal of non-finite numbers and
 * over-deep nesting. They also check strict typed reads with the DecodingError kind for each
 * failure, every parse failure reported as dataCorrupted, and the date and UUID coding rules.
 */
#include "Platform/Clock.h"
#include "Platform/json/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace json = Platform::json;
using json::DecodingError;
using json::Json;

TEST(JsonWriter, WritesTheCanonicalForm)
{
    const struct {
        Json value;
        std::string expected;
    } cases[] = {
        { Json { { "b", 1 }, { "a", "x/y" } }, R"({"a":"x\/y","b":1})" },
        { Json(1.0), "1" },
        { Json(-16000.0), "-16000" },
        { Json(0.1), "0.1" },
        { Json(1e-7), "1e-07" },
        { Json(json::fromFloat(0.1f)), "0.1" },
        { Json(json::fromFloat(0.95f)), "0.95" },
        { Json("line\nquote\"back\\tab\t\x01"), R"("line\nquote\"back\\tab\t\u0001")" },
        { Json("汉字"), "\"汉字\"" },
        { Json::array({ 1, true, nullptr }), "[1,true,null]" },
        { Json { { "z", Json { { "b", 2 }, { "a", 1 } } } }, R"({"z":{"a":1,"b":2}})" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::write(c.value), c.expected) << c.value.dump();
    }
}

// The shortest form must still parse back to the identical double, including 0.1 + 0.2, the
// smallest subnormal 5e-324 and 1e300.
TEST(JsonWriter, RoundTripsDoublesExactly)
{
    for (const double value : { 0.1 + 0.2, 1.0 / 3.0, 123456.789, 5e-324, 1e300 }) {
        EXPECT_EQ(json::parse(json::write(Json(value))).get<double>(), value);
    }
}

TEST(JsonWriter, RejectsNonFiniteNumbers)
{
    EXPECT_THROW(json::write(Json(std::nan(""))), json::EncodingError);
    EXPECT_THROW(json::write(Json(std::numeric_limits<double>::infinity())), json::EncodingError);
}

TEST(JsonDecoding, IsStrict)
{
    const Json object = json::parse(R"({"int": 3, "whole": 3.0, "fraction": 3.5, "flag": true,
        "text": "hi", "nothing": null, "big": 5000000000})");

    // 3.0 reads as an int because it has no fraction; 3.5 fails below.
    EXPECT_EQ(json::require<int>(object, "int"), 3);
    EXPECT_EQ(json::require<int>(object, "whole"), 3);
    EXPECT_EQ(json::require<double>(object, "int"), 3.0);
    // 5000000000 fits int64 but not int, so the same member fails as int in the failure table.
    EXPECT_EQ(json::require<std::int64_t>(object, "big"), 5000000000);
    // Optional reads treat null and a missing key alike; require tells them apart as valueNotFound
    // and keyNotFound.
    EXPECT_FALSE(json::optional<std::string>(object, "nothing").has_value());
    EXPECT_FALSE(json::optional<std::string>(object, "absent").has_value());

    const struct {
        const char* key;
        DecodingError::Kind kind;
        std::function<void()> read;
    } failures[] = {
        { "absent", DecodingError::Kind::keyNotFound, [&] { json::require<int>(object, "absent"); } },
        { "nothing", DecodingError::Kind::valueNotFound, [&] { json::require<int>(object, "nothing"); } },
        { "fraction", DecodingError::Kind::typeMismatch, [&] { json::require<int>(object, "fraction"); } },
        { "flag", DecodingError::Kind::typeMismatch, [&] { json::require<int>(object, "flag"); } },
        { "int", DecodingError::Kind::typeMismatch, [&] { json::require<bool>(object, "int"); } },
        { "text", DecodingError::Kind::typeMismatch, [&] { json::optional<double>(object, "text"); } },
        { "big", DecodingError::Kind::typeMismatch, [&] { json::require<int>(object, "big"); } },
        { "text as array", DecodingError::Kind::typeMismatch, [&] { json::requireArray(object, "text"); } },
        { "int as object", DecodingError::Kind::typeMismatch, [&] { json::requireObject(object, "int"); } },
        { "absent array", DecodingError::Kind::keyNotFound, [&] { json::requireArray(object, "absent"); } },
        { "null object", DecodingError::Kind::valueNotFound, [&] { json::requireObject(object, "nothing"); } },
        { "member of a non-object", DecodingError::Kind::typeMismatch,
            [&] { json::requireMember(object["int"], "int"); } },
    };
    // A read that succeeds reaches ADD_FAILURE; an exception other than DecodingError escapes the
    // catch and fails the test.
    for (const auto& f : failures) {
        try {
            f.read();
            ADD_FAILURE() << f.key << " decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), f.kind) << f.key;
        }
    }
}

// Every way the text can fail is the one error callers handle, never the
// JSON library's own exception; nesting is bounded before anything recurses.
TEST(JsonDecoding, EveryUnreadableTextIsDataCorrupted)
{
    // Balanced brackets one level past the bound, so only the depth check can reject them.
    const std::string deep
        = std::string(json::maximumNestingDepth + 1, '[') + std::string(json::maximumNestingDepth + 1, ']');
    // Never closed, so this text is both malformed and far too deep; the expected kind is still
    // dataCorrupted.
    const std::string hostile = std::string(17000, '[');
    // 1e400 and 1e999 lie outside the double range, tried at top level, inside an array and as an
    // object member.
    for (const std::string& text : { std::string("{\"a\":"), std::string("1e400"), std::string("[-1e400]"),
             std::string("{\"n\": 1e999}"), deep, hostile }) {
        try {
            json::parse(text);
            ADD_FAILURE() << text.substr(0, 40);
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted) << text.substr(0, 40);
        }
    }
}

TEST(JsonDecoding, NestingUpToTheBoundIsRead)
{
    // Exactly the bound is accepted: 512 opening and 512 closing brackets measure 512 deep and
    // parse.
    const int depth = json::maximumNestingDepth;
    const std::string text = std::string(depth, '[') + std::string(depth, ']');
    EXPECT_EQ(json::nestingDepth(text), depth);
    EXPECT_NO_THROW(json::parse(text));
    // Brackets inside strings, escaped quotes included, do not count.
    EXPECT_EQ(json::nestingDepth(R"({"a":"[[[\"{{{","b":[1]})"), 2);
}

TEST(JsonWriter, RefusesNestingBeyondTheBound)
{
    Json value = Json::array();
    // Wrapping the starting empty array 513 times gives 514 levels, past the bound.
    for (int i = 0; i < json::maximumNestingDepth + 1; ++i) {
        value = Json::array({ std::move(value) });
    }
    EXPECT_THROW(json::write(value), json::EncodingError);
}

// A float member beyond the float range would read as infinity and could
// then never be written again.
TEST(JsonDecoding, FloatsBeyondTheFloatRangeFail)
{
    // 3.4e38 is just under the largest float, about 3.4028e38; 1e39 of either sign is past it.
    const Json object = json::parse(R"({"big": 1e39, "small": -1e39, "edge": 3.4e38})");
    EXPECT_THROW(json::require<float>(object, "big"), DecodingError);
    EXPECT_THROW(json::require<float>(object, "small"), DecodingError);
    EXPECT_FLOAT_EQ(json::require<float>(object, "edge"), 3.4e38f);
}

TEST(JsonCoding, DatesCountSecondsFrom2001)
{
    // 978307200 seconds after 1970 is the instant that encodeDate maps to 0.
    const json::Date reference = std::chrono::system_clock::from_time_t(978307200);
    EXPECT_EQ(json::encodeDate(reference), 0.0);
    // Fractions of a second are kept: 1500 ms encodes as 1.5.
    EXPECT_EQ(json::encodeDate(reference + std::chrono::milliseconds(1500)), 1.5);
    // Negative values are dates before the reference.
    EXPECT_EQ(json::decodeDate(-1.0), reference - std::chrono::seconds(1));
    const json::Date now = Platform::SystemClock::shared().now();
    // A current time survives encode then decode exactly.
    EXPECT_EQ(json::decodeDate(json::encodeDate(now)), now);
    EXPECT_THROW(json::decodeDate(1e12), DecodingError);
    // Past 2262 the clock would wrap round to the 1600s.
    EXPECT_THROW(json::decodeDate(8.3e9), DecodingError);
    // -1.03e10 seconds is about 326 years before 2001, past the clock's lower end.
    EXPECT_THROW(json::decodeDate(-1.03e10), DecodingError);
    EXPECT_THROW(json::decodeDate(-1e12), DecodingError);
    const Json object { { "at", 12.25 } };
    // 12.25 read through require<Date> is 12,250 ms after the reference.
    EXPECT_EQ(json::require<json::Date>(object, "at"), reference + std::chrono::milliseconds(12250));
}

TEST(JsonCoding, UuidsReadInEitherCase)
{
    const Json object { { "id", "0123abcd-4567-89ef-0123-456789abcdef" }, { "bad", "nope" } };
    // Lower-case input is accepted, and uuidString gives it back upper-case.
    EXPECT_EQ(json::require<Platform::Uuid>(object, "id").uuidString(), "0123ABCD-4567-89EF-0123-456789ABCDEF");
    EXPECT_THROW(json::require<Platform::Uuid>(object, "bad"), DecodingError);
}

TEST(JsonWriter, InOrderWriterKeepsInsertionOrderAndTheCanonicalChecks)
{
    // The keys z, a and m keep insertion order, as do y and b inside. "/" is still escaped, and
    // fromFloat(0.1f) still prints 0.1.
    json::OrderedJson value;
    value["z"] = "a/b";
    value["a"] = json::OrderedJson { { "y", 1 }, { "b", json::fromFloat(0.1f) } };
    value["m"] = json::OrderedJson::array({ 2.5, true, nullptr });
    EXPECT_EQ(json::writeInOrder(value), R"({"z":"a\/b","a":{"y":1,"b":0.1},"m":[2.5,true,null]})");

    // NaN and one-too-deep nesting fail here just as they do in write.
    EXPECT_THROW(json::writeInOrder(json::OrderedJson { { "x", std::nan("") } }), json::EncodingError);
    json::OrderedJson deep = json::OrderedJson::array();
    for (int i = 0; i < json::maximumNestingDepth + 1; ++i) {
        deep = json::OrderedJson::array({ std::move(deep) });
    }
    EXPECT_THROW(json::writeInOrder(deep), json::EncodingError);
}
