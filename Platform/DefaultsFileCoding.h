#pragma once

#include "Platform/json/Json.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Platform {

// What a defaults value is, and how it is written to and read from the suite
// file. In memory a value is a nlohmann JSON value (see Defaults.h); in the
// file every JSON object is a one-key wrapper for what plain JSON cannot tell
// apart, so nothing a caller stores can be mistaken for one:
//   {"$dict": {...}}   a dictionary
//   {"$date": 60.5}    a date, seconds since 2001-01-01T00:00:00Z
//   {"$data": "AQI="}  data, padded base64
//   {"$double": "nan"} a double JSON has no number for ("nan", "inf", "-inf")
class DefaultsFileCoding {
public:
    using Json = nlohmann::json;

    // How deeply a stored value may nest. In the file every dictionary level
    // is two (its wrapper object and the dictionary), so the file's bound is
    // about twice this; both stay within what the recursive coders here can
    // walk.
    static constexpr int maximumValueDepth = json::maximumNestingDepth / 2 - 1;
    static constexpr int maximumFileDepth = 2 * maximumValueDepth + 1;

    // A date in memory is a binary value with this subtype carrying the
    // seconds since 2001 as a big-endian IEEE double; the same number CBOR
    // tags as an epoch date. Data is a binary value without subtype.
    static constexpr std::uint64_t dateSubtype = 1;

    static Json dateBinary(double secondsSince2001);

    // The seconds a date binary carries; none for any other binary value or
    // for a date a system_clock time point cannot hold.
    static std::optional<double> dateSeconds(const Json::binary_t& binary);

    // Why a value cannot be stored, or empty when it can: a null inside, a
    // binary value that is neither data nor a date, text or a dictionary key
    // that is no valid UTF-8, or nesting beyond maximumValueDepth (the
    // elements of a top-level array or dictionary are at depth 1).
    static std::string whyNotStorable(const Json& value);

    // Well-formed UTF-8: no overlong forms, no surrogates, nothing beyond
    // U+10FFFF.
    static bool isValidUtf8(std::string_view text);

    // Non-negative integers that fit are kept as signed integers, as the file
    // parser would otherwise read back a different JSON number type than was
    // set.
    static Json normalized(Json value);

    // `value` must be storable.
    static Json encode(const Json& value);

    // None for anything this build cannot read: an unknown or malformed
    // wrapper, null, or such a value anywhere inside. `encoded` must nest no
    // deeper than maximumFileDepth.
    static std::optional<Json> decode(const Json& encoded);
};

} // namespace Platform
