/*
 * Implements the JSON layer for the Json and OrderedJson types. Parsing checks a nesting limit
 * before the parser runs and maps parser exceptions to dataCorrupted. A single writer template
 * serves both types and throws EncodingError for non-finite numbers, excessive depth or unwritable
 * values. Member lookups report a wrong container type, a missing key and a null value as distinct
 * DecodingError kinds. The decode specialisations build on one another, and dates travel as double
 * seconds from the reference date held in kReferenceDateOffset.
 */
#include "Platform/json/Json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace Platform::json {

namespace {

// Seconds between 1970-01-01 and 2001-01-01.
constexpr double kReferenceDateOffset = 978307200.0;

// Marked [[noreturn]] so that decode<std::int64_t> can end on a call to it with no return
// statement.
[[noreturn]] void typeMismatch(const std::string& path, const char* expected)
{
    throw DecodingError(
        DecodingError::Kind::typeMismatch, "Expected " + std::string(expected) + " for \"" + path + "\"");
}

void writeString(std::string& out, const std::string& text)
{
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // The cast keeps bytes of 0x80 and above, which are negative when char is signed, from
            // being taken as control characters.
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void writeDouble(std::string& out, double value)
{
    // JSON text has no form for NaN or infinity.
    if (!std::isfinite(value)) {
        throw EncodingError("Unable to encode a non-finite number in JSON");
    }
    // Whole numbers below 2^53 in magnitude are printed as integers, so 3.0 becomes "3"; below
    // that bound every whole number is exact in a double and fits the long long cast.
    if (std::trunc(value) == value && std::fabs(value) < 9007199254740992.0) {
        out += std::to_string(static_cast<long long>(value));
        return;
    }
    char buffer[64];
    // to_chars without a format gives the shortest text that reads back as the same double.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// Objects are written in the container's own key order: sorted for Json,
// insertion order for OrderedJson.
template <typename Value> void writeValue(std::string& out, const Value& value, int depth)
{
    // depth counts the containers around the value, starting at 0 for the top level, and every
    // array element or object member adds one.
    if (depth > maximumNestingDepth) {
        throw EncodingError("Unable to encode JSON nested more than " + std::to_string(maximumNestingDepth) + " deep");
    }
    using Type = typename Value::value_t;
    switch (value.type()) {
    case Type::null:
        out += "null";
        break;
    case Type::boolean:
        // The template keyword is needed because Value is a dependent type.
        out += value.template get<bool>() ? "true" : "false";
        break;
    case Type::number_integer:
        // Signed and unsigned values are printed separately, so unsigned values above INT64_MAX
        // come out exactly.
        out += std::to_string(value.template get<std::int64_t>());
        break;
    case Type::number_unsigned:
        out += std::to_string(value.template get<std::uint64_t>());
        break;
    case Type::number_float:
        writeDouble(out, value.template get<double>());
        break;
    case Type::string:
        writeString(out, value.template get_ref<const std::string&>());
        break;
    case Type::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first)
                out += ',';
            first = false;
            writeValue(out, element, depth + 1);
        }
        out += ']';
        break;
    }
    case Type::object: {
        out += '{';
        bool first = true;
        for (const auto& [key, element] : value.items()) {
            if (!first)
                out += ',';
            first = false;
            writeString(out, key);
            out += ':';
            writeValue(out, element, depth + 1);
        }
        out += '}';
        break;
    }
    // Binary and discarded values have no JSON text form.
    case Type::binary:
    case Type::discarded:
        throw EncodingError("Unable to encode this JSON value");
    }
}

} // namespace

// Three separate failures: the parent is not an object, the key is absent, or its value is null; a
// null value counts as absent.
const Json& requireMember(const Json& object, const std::string& key)
{
    if (!object.is_object()) {
        throw DecodingError(DecodingError::Kind::typeMismatch, "Expected an object around \"" + key + "\"");
    }
    const auto it = object.find(key);
    if (it == object.end()) {
        throw DecodingError(DecodingError::Kind::keyNotFound, "No value associated with key \"" + key + "\"");
    }
    if (it->is_null()) {
        throw DecodingError(DecodingError::Kind::valueNotFound, "Null value for key \"" + key + "\"");
    }
    return *it;
}

const Json* optionalMember(const Json& object, const std::string& key)
{
    if (!object.is_object()) {
        throw DecodingError(DecodingError::Kind::typeMismatch, "Expected an object around \"" + key + "\"");
    }
    const auto it = object.find(key);
    // A missing key and a null value both give nullptr, so callers cannot tell them apart.
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

namespace {

// Only a present, non-null member is type-checked; an absent one gives nullptr without error.
const Json* optionalMemberOf(const Json& object, const std::string& key, Json::value_t type, const char* typeName)
{
    const Json* value = optionalMember(object, key);
    if (value && value->type() != type) {
        throw DecodingError(
            DecodingError::Kind::typeMismatch, "Expected " + std::string(typeName) + " for key \"" + key + "\"");
    }
    return value;
}

const Json& requireMemberOf(const Json& object, const std::string& key, Json::value_t type, const char* typeName)
{
    const Json& value = requireMember(object, key);
    if (value.type() != type) {
        throw DecodingError(
            DecodingError::Kind::typeMismatch, "Expected " + std::string(typeName) + " for key \"" + key + "\"");
    }
    return value;
}

} // namespace

const Json& requireArray(const Json& object, const std::string& key)
{
    return requireMemberOf(object, key, Json::value_t::array, "an array");
}

const Json& requireObject(const Json& object, const std::string& key)
{
    return requireMemberOf(object, key, Json::value_t::object, "an object");
}

const Json* optionalArray(const Json& object, const std::string& key)
{
    return optionalMemberOf(object, key, Json::value_t::array, "an array");
}

const Json* optionalObject(const Json& object, const std::string& key)
{
    return optionalMemberOf(object, key, Json::value_t::object, "an object");
}

// Counts bracket depth outside strings without checking that brackets match; a backslash skips the
// next character, so an escaped quote does not end a string. For example, [{"a":"]"}] gives 2.
int nestingDepth(std::string_view text, int limit)
{
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    // Scanning stops once deepest exceeds limit, so over-deep text returns limit + 1 without being
    // read to the end.
    for (std::size_t i = 0; i < text.size() && deepest <= limit; ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

Json parse(const std::string& text)
{
    // Over-deep text is refused before the parser runs, with the same error kind as invalid
    // syntax.
    if (nestingDepth(text) > maximumNestingDepth) {
        throw DecodingError(DecodingError::Kind::dataCorrupted,
            "The given data was not valid JSON: nested more than " + std::to_string(maximumNestingDepth) + " deep");
    }
    try {
        return Json::parse(text);
    } catch (const Json::exception& error) {
        // Not only syntax errors: a number beyond the double range ("1e400")
        // fails as out_of_range.
        throw DecodingError(
            DecodingError::Kind::dataCorrupted, std::string("The given data was not valid JSON: ") + error.what());
    }
}

// Objects come out with their keys sorted, as the Json container keeps them.
std::string write(const Json& value)
{
    std::string out;
    writeValue(out, value, 0);
    return out;
}

// Objects come out in insertion order, as OrderedJson keeps them.
std::string writeInOrder(const OrderedJson& value)
{
    std::string out;
    writeValue(out, value, 0);
    return out;
}

// Widens through the float's shortest decimal form: 0.1f widened directly is 0.100000001490116…,
// but through "0.1" it becomes the double 0.1, which prints as 0.1 and narrows back to 0.1f.
// Non-finite values are returned unchanged and fail later in writeDouble.
double fromFloat(float value)
{
    if (!std::isfinite(value)) {
        return value;
    }
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    double widened = 0;
    std::from_chars(buffer, result.ptr, widened);
    return widened;
}

// Both directions keep whole seconds and the fraction apart: a double holds
// seconds since 2001 to well under a microsecond, but not seconds since 1970
// plus an offset added in floating point.
double encodeDate(Date date)
{
    using namespace std::chrono;
    // The offset is subtracted as a whole-second duration, not in floating point.
    const auto sinceReference = date.time_since_epoch() - seconds(static_cast<long long>(kReferenceDateOffset));
    // floor keeps the fraction non-negative before the reference date: −1.25 s splits into −2 s
    // and 0.75 s.
    const auto whole = floor<seconds>(sinceReference);
    const auto fraction = duration_cast<nanoseconds>(sinceReference - whole);
    return static_cast<double>(whole.count()) + static_cast<double>(fraction.count()) / 1e9;
}

Date decodeDate(double secondsSinceReferenceDate)
{
    using namespace std::chrono;
    // The clock counts nanoseconds since 1970 in 64 bits: about 9.22e9 seconds
    // either side.
    constexpr double limit = 9.2e9;
    // The offset is added to compare against the clock's range around its own epoch; the check
    // comes first so the casts below stay in range.
    if (!std::isfinite(secondsSinceReferenceDate)
        || std::fabs(secondsSinceReferenceDate + kReferenceDateOffset) > limit) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, "Date out of the supported range");
    }
    // floor, not truncation, keeps the fraction in [0, 1) for negative values too.
    const double whole = std::floor(secondsSinceReferenceDate);
    // Rounded to whole microseconds: every date the application makes has that
    // precision (see Platform::SystemClock), so a coded date reads back equal.
    const auto fraction = microseconds(std::llround((secondsSinceReferenceDate - whole) * 1e6));
    const auto sinceEpoch
        = seconds(static_cast<long long>(whole) + static_cast<long long>(kReferenceDateOffset)) + fraction;
    return Date(duration_cast<Date::duration>(sinceEpoch));
}

template <> bool decode<bool>(const Json& value, const std::string& path)
{
    if (!value.is_boolean())
        typeMismatch(path, "a Boolean");
    return value.get<bool>();
}

template <> std::int64_t decode<std::int64_t>(const Json& value, const std::string& path)
{
    if (value.is_number_integer()) {
        // Unsigned values above INT64_MAX are refused rather than wrapped to negative.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
            typeMismatch(path, "an integer in range");
        }
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // A whole number written as 3.0 still counts as an integer; 3.5 does not.
        if (std::trunc(number) == number && std::fabs(number) < 9.2e18) {
            return static_cast<std::int64_t>(number);
        }
    }
    // Strings, Booleans, fractional numbers and floats too large for the cast all end here.
    typeMismatch(path, "an integer");
}

template <> int decode<int>(const Json& value, const std::string& path)
{
    const std::int64_t number = decode<std::int64_t>(value, path);
    // The range check runs on the 64-bit value, so 3e9, or 3000000000 written as an integer, is
    // refused rather than narrowed.
    if (number < INT32_MIN || number > INT32_MAX)
        typeMismatch(path, "a 32-bit integer");
    return static_cast<int>(number);
}

template <> double decode<double>(const Json& value, const std::string& path)
{
    // is_number accepts integer, unsigned and float values alike, and get<double> converts each.
    if (!value.is_number())
        typeMismatch(path, "a number");
    return value.get<double>();
}

template <> float decode<float>(const Json& value, const std::string& path)
{
    const double number = decode<double>(value, path);
    // Beyond the float range the value would read as infinity, which no
    // writer can store again.
    if (std::fabs(number) > static_cast<double>(std::numeric_limits<float>::max())) {
        throw DecodingError(
            DecodingError::Kind::dataCorrupted, "Parsed JSON number for \"" + path + "\" does not fit in Float.");
    }
    // Values within the range round to the nearest float.
    return static_cast<float>(number);
}

template <> std::string decode<std::string>(const Json& value, const std::string& path)
{
    if (!value.is_string())
        typeMismatch(path, "a string");
    return value.get<std::string>();
}

template <> Uuid decode<Uuid>(const Json& value, const std::string& path)
{
    // A non-string fails as a type mismatch first; only a string that fromString rejects gives
    // dataCorrupted.
    const auto uuid = Uuid::fromString(decode<std::string>(value, path));
    if (!uuid) {
        throw DecodingError(DecodingError::Kind::dataCorrupted,
            "Attempted to decode UUID from invalid UUID string at \"" + path + "\"");
    }
    return *uuid;
}

template <> Date decode<Date>(const Json& value, const std::string& path)
{
    // A date is read as a plain number of seconds from the reference date.
    return decodeDate(decode<double>(value, path));
}

template <> std::vector<std::string> decode<std::vector<std::string>>(const Json& value, const std::string& path)
{
    if (!value.is_array())
        typeMismatch(path, "an array");
    std::vector<std::string> result;
    for (const auto& element : value) {
        // Element errors report the array's path, with no index added.
        result.push_back(decode<std::string>(element, path));
    }
    return result;
}

} // namespace Platform::json
