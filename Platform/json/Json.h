#pragma once

#include "Platform/KindedError.h"
#include "Platform/Uuid.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The coding rules every stored or transmitted record follows: keys are field
// names; dates are seconds since 2001-01-01T00:00:00Z as a double; UUIDs are
// written upper-case and read in either case; absent optionals are omitted and
// null reads as absent; decoding is strict (a missing required key or a wrong
// type fails the record, integers reject fractions).
namespace Platform::json {

using Json = nlohmann::json;
// An object that keeps its keys in the order they were added.
using OrderedJson = nlohmann::ordered_json;
using Date = std::chrono::system_clock::time_point;

enum class DecodingErrorKind {
    keyNotFound,
    valueNotFound,
    typeMismatch,
    dataCorrupted,
};

class DecodingError : public KindedError<DecodingErrorKind> {
public:
    DecodingError(Kind kind, const std::string& message)
        : KindedError(kind, message)
    {
    }
};

class EncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How deeply arrays and objects may nest in what is parsed or written. Far
// beyond any record of ours, and far below what would exhaust the stack of a
// recursive reader or writer (a hostile file of 34 KB can nest 17,000 deep).
inline constexpr int maximumNestingDepth = 512;

// The deepest nesting of arrays and objects in `text`, read as JSON (brackets
// inside strings do not count); stops counting once past `limit`. Text that
// is not JSON gives some number; parse it to know more.
int nestingDepth(std::string_view text, int limit = maximumNestingDepth);

// Parses text; malformed JSON, a number outside the double range and nesting
// deeper than maximumNestingDepth fail with DecodingError(dataCorrupted), and
// so does every other failure of the JSON library.
Json parse(const std::string& text);

// The one writer: sorted keys, "/" escaped as "\/", integers as integers,
// doubles in their shortest round-trip form (integral doubles without a
// fraction). Every byte string that is hashed or signed comes from here.
// Non-finite numbers, and nesting deeper than maximumNestingDepth, fail with
// EncodingError.
std::string write(const Json& value);

// The same form with each object's keys in insertion order, for files whose
// key order is part of their format. Not for bytes that are hashed or signed.
std::string writeInOrder(const OrderedJson& value);

// A float stored as the double whose shortest form is the float's own, so
// 0.1f is written "0.1" rather than "0.10000000149011612".
double fromFloat(float value);

double encodeDate(Date date);
// Fails with DecodingError(dataCorrupted) for a non-finite number or a date
// the clock cannot hold (more than about 290 years from 1970).
Date decodeDate(double secondsSinceReferenceDate);

// Typed reads of one member. `require` fails when the key is missing or null
// or the value has the wrong type; `optional` yields nothing for a missing key
// or null and fails on a wrong type.
template <typename T> T decode(const Json& value, const std::string& path);

// The member `key` of `object`, which must be present and not null.
const Json& requireMember(const Json& object, const std::string& key);
// The same, and it must be an array / an object.
const Json& requireArray(const Json& object, const std::string& key);
const Json& requireObject(const Json& object, const std::string& key);

// The member `key` of `object`, or null when it is missing or null.
const Json* optionalMember(const Json& object, const std::string& key);
// The same, and when present it must be an array / an object.
const Json* optionalArray(const Json& object, const std::string& key);
const Json* optionalObject(const Json& object, const std::string& key);

template <typename T> T require(const Json& object, const std::string& key)
{
    return decode<T>(requireMember(object, key), key);
}

template <typename T> std::optional<T> optional(const Json& object, const std::string& key)
{
    const Json* value = optionalMember(object, key);
    return value ? std::optional<T>(decode<T>(*value, key)) : std::nullopt;
}

template <> bool decode<bool>(const Json& value, const std::string& path);
template <> std::int64_t decode<std::int64_t>(const Json& value, const std::string& path);
template <> int decode<int>(const Json& value, const std::string& path);
template <> double decode<double>(const Json& value, const std::string& path);
template <> float decode<float>(const Json& value, const std::string& path);
template <> std::string decode<std::string>(const Json& value, const std::string& path);
template <> Uuid decode<Uuid>(const Json& value, const std::string& path);
template <> Date decode<Date>(const Json& value, const std::string& path);
template <> std::vector<std::string> decode<std::vector<std::string>>(const Json& value, const std::string& path);

// Writes an optional member only when it holds a value.
template <typename T, typename Convert>
void setOptional(Json& object, const std::string& key, const std::optional<T>& value, Convert convert)
{
    if (value) {
        object[key] = convert(*value);
    }
}

} // namespace Platform::json
