/*
 * Converts defaults values between their in-memory JSON form and the wrapped form written to the
 * suite file, and checks whether a value may be stored at all. encode walks arrays and objects,
 * turning every object into a "$dict" wrapper, every binary into "$date" or "$data", and every
 * non-finite double into "$double". decode reverses this: it accepts only bare scalars, arrays and
 * one-key wrapper objects, and fails as a whole when any element inside fails. Dates live in
 * memory as 8-byte binaries made by dateBinary and read by dateSeconds, and whyNotStorable walks
 * the same shapes with a depth count.
 */
#include "Platform/DefaultsFileCoding.h"

#include "Platform/DefaultsBase64.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

namespace Platform {

namespace {

using Json = DefaultsFileCoding::Json;

// The wrapper keys: decode matches them exactly and fails on any other single key.
constexpr const char* kDictionaryTag = "$dict";
constexpr const char* kDateTag = "$date";
constexpr const char* kDataTag = "$data";
constexpr const char* kDoubleTag = "$double";

// Seconds since 2001 that a system_clock time point can hold (about ±292
// years around 1970), with a margin for the conversion.
constexpr double kLatestDateSeconds = 8.2e9;

std::string whyNotStorableText(const std::string& text)
{
    return DefaultsFileCoding::isValidUtf8(text) ? std::string() : "text that is not valid UTF-8";
}

std::string whyNotStorableBinary(const Json::binary_t& binary)
{
    // A binary without subtype is data; one with a subtype is storable only when dateSeconds
    // accepts it, which needs subtype dateSubtype, exactly 8 bytes and seconds within
    // kLatestDateSeconds.
    const bool storable = !binary.has_subtype() || DefaultsFileCoding::dateSeconds(binary);
    return storable ? std::string() : "a binary value that is neither data nor a date";
}

std::string whyNotStorableAt(const Json& value, int depth);

std::string whyNotStorableElements(const Json& container, int depth)
{
    // items() also walks arrays, with index keys, so keys are checked only for objects.
    for (const auto& [key, element] : container.items()) {
        if (container.is_object() && !DefaultsFileCoding::isValidUtf8(key))
            return "a key that is not valid UTF-8";
        // The first problem found, in iteration order, is the one reported.
        if (auto why = whyNotStorableAt(element, depth + 1); !why.empty())
            return why;
    }
    return {};
}

std::string whyNotStorableAt(const Json& value, int depth)
{
    // Checked before the type, so even a scalar one level past maximumValueDepth is refused, not
    // only a container.
    if (depth > DefaultsFileCoding::maximumValueDepth) {
        return "a value nested more than " + std::to_string(DefaultsFileCoding::maximumValueDepth) + " deep";
    }
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return "a null value";
    case Json::value_t::boolean:
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return {};
    case Json::value_t::string:
        return whyNotStorableText(value.get_ref<const std::string&>());
    case Json::value_t::binary:
        return whyNotStorableBinary(value.get_binary());
    case Json::value_t::array:
    case Json::value_t::object:
        return whyNotStorableElements(value, depth);
    }
    return "an unknown value";
}

Json encodeDouble(const Json& value)
{
    // Finite doubles stay plain JSON numbers; NaN and the infinities, which JSON has no literal
    // for, get a name chosen by isnan and then by sign, e.g. negative infinity gives "-inf".
    const double number = value.get<double>();
    if (std::isfinite(number))
        return value;
    return Json::object({ { kDoubleTag, std::isnan(number) ? "nan" : (number > 0 ? "inf" : "-inf") } });
}

Json encodeBinary(const Json::binary_t& binary)
{
    // A binary that dateSeconds rejects is written as its base64 bytes, without its subtype.
    if (const auto seconds = DefaultsFileCoding::dateSeconds(binary)) {
        return Json::object({ { kDateTag, *seconds } });
    }
    return Json::object({ { kDataTag, DefaultsBase64::encode(binary) } });
}

std::optional<Json> decodeDictionary(const Json& content)
{
    Json dictionary = Json::object();
    // Keys are kept as they are; each value is decoded recursively, and one failure fails the
    // whole dictionary.
    for (const auto& [key, element] : content.items()) {
        auto decoded = DefaultsFileCoding::decode(element);
        if (!decoded)
            return std::nullopt;
        dictionary[key] = std::move(*decoded);
    }
    return dictionary;
}

std::optional<Json> decodeDouble(const std::string& name)
{
    // Only these three exact spellings are read, so "NaN" or "Infinity" fails.
    if (name == "nan")
        return Json(std::numeric_limits<double>::quiet_NaN());
    if (name == "inf")
        return Json(std::numeric_limits<double>::infinity());
    if (name == "-inf")
        return Json(-std::numeric_limits<double>::infinity());
    return std::nullopt;
}

std::optional<Json> decodeWrapper(const std::string& tag, const Json& content)
{
    if (tag == kDictionaryTag && content.is_object()) {
        return decodeDictionary(content);
    }
    // The bound is checked on the file's number before it becomes a time point, so an out-of-range
    // date fails to decode instead of being converted. An integer such as {"$date": 60} is
    // accepted and read as 60.0.
    if (tag == kDateTag && content.is_number() && std::fabs(content.get<double>()) < kLatestDateSeconds) {
        // Through a time point, so a date read from the file is the very
        // value dateValue() makes of that date.
        return DefaultsFileCoding::dateBinary(json::encodeDate(json::decodeDate(content.get<double>())));
    }
    // The text must be strictly padded base64; the result is a binary without subtype, which is
    // how data is held.
    if (tag == kDataTag && content.is_string()) {
        if (auto data = DefaultsBase64::decode(content.get_ref<const std::string&>()))
            return Json::binary(std::move(*data));
        return std::nullopt;
    }
    if (tag == kDoubleTag && content.is_string()) {
        return decodeDouble(content.get_ref<const std::string&>());
    }
    // Any other key, or a known key with the wrong kind of content such as {"$dict": [1]}, fails.
    return std::nullopt;
}

std::optional<Json> decodeArray(const Json& encoded)
{
    Json array = Json::array();
    for (const auto& element : encoded) {
        auto decoded = DefaultsFileCoding::decode(element);
        if (!decoded)
            return std::nullopt;
        array.push_back(std::move(*decoded));
    }
    return array;
}

} // namespace

// The double's bit pattern is stored most significant byte first, e.g. 1.0 (0x3FF0000000000000)
// gives 3F F0 00 00 00 00 00 00. No range check is made here, so dateSeconds rejects a binary made
// from a number beyond kLatestDateSeconds.
Json DefaultsFileCoding::dateBinary(double secondsSince2001)
{
    const auto bits = std::bit_cast<std::uint64_t>(secondsSince2001);
    Json::binary_t::container_type bytes;
    for (int shift = 56; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<std::uint8_t>(bits >> shift));
    }
    return Json::binary(std::move(bytes), dateSubtype);
}

std::optional<double> DefaultsFileCoding::dateSeconds(const Json::binary_t& binary)
{
    if (!binary.has_subtype() || binary.subtype() != dateSubtype || binary.size() != 8) {
        return std::nullopt;
    }
    std::uint64_t bits = 0;
    // Rebuilds the bit pattern in the same big-endian order that dateBinary wrote.
    for (const auto byte : binary) {
        bits = (bits << 8) | byte;
    }
    const double seconds = std::bit_cast<double>(bits);
    // Written as a negated comparison so that NaN, for which every comparison is false, is
    // rejected along with magnitudes that are too large.
    if (!(std::fabs(seconds) < kLatestDateSeconds)) {
        return std::nullopt;
    }
    return seconds;
}

std::string DefaultsFileCoding::whyNotStorable(const Json& value)
{
    return whyNotStorableAt(value, 0);
}

bool DefaultsFileCoding::isValidUtf8(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t offset = 0;
    while (offset < text.size()) {
        // ICU counts in int32_t: a window of at most one sequence keeps any
        // size of text in range and still holds every well-formed sequence.
        const auto window = static_cast<std::int32_t>(std::min<std::size_t>(text.size() - offset, U8_MAX_LENGTH));
        std::int32_t length = 0;
        UChar32 scalar = 0;
        // length starts at 0 as the index into the window, so afterwards it counts the bytes this
        // sequence took. A sequence cut off by the end of the text makes scalar negative, and
        // empty text returns true.
        U8_NEXT(bytes + offset, length, window, scalar);
        if (scalar < 0) {
            return false;
        }
        offset += static_cast<std::size_t>(length);
    }
    return true;
}

Json DefaultsFileCoding::normalized(Json value)
{
    // Only values up to the int64 maximum become signed; 2^63 and above stay unsigned, as no int64
    // can hold them.
    if (value.is_number_unsigned()
        && value.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
        return Json(static_cast<std::int64_t>(value.get<std::uint64_t>()));
    }
    if (value.is_array() || value.is_object()) {
        for (auto& element : value) {
            element = normalized(std::move(element));
        }
    }
    return value;
}

Json DefaultsFileCoding::encode(const Json& value)
{
    // Numbers other than doubles, booleans and strings pass through unchanged. Every object is
    // wrapped, so a stored {"$date": 1} is written as {"$dict": {"$date": 1}} and is never read
    // back as a date.
    switch (value.type()) {
    case Json::value_t::number_float:
        return encodeDouble(value);
    case Json::value_t::binary:
        return encodeBinary(value.get_binary());
    case Json::value_t::array: {
        Json array = Json::array();
        for (const auto& element : value)
            array.push_back(encode(element));
        return array;
    }
    case Json::value_t::object: {
        Json dictionary = Json::object();
        for (const auto& [key, element] : value.items())
            dictionary[key] = encode(element);
        return Json::object({ { kDictionaryTag, std::move(dictionary) } });
    }
    default:
        return value;
    }
}

std::optional<Json> DefaultsFileCoding::decode(const Json& encoded)
{
    switch (encoded.type()) {
    case Json::value_t::boolean:
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
    case Json::value_t::string:
        // Scalars are normalized so that an unsigned number parsed from the file reads back as the
        // signed number that was set.
        return normalized(encoded);
    case Json::value_t::array:
        return decodeArray(encoded);
    case Json::value_t::object:
        // An object must be exactly one wrapper, so {} fails; an empty dictionary is written as
        // {"$dict": {}}.
        if (encoded.size() != 1)
            return std::nullopt;
        return decodeWrapper(encoded.begin().key(), encoded.begin().value());
    default:
        return std::nullopt;
    }
}

} // namespace Platform
