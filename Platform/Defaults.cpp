/*
 * Implements the Defaults handle on top of a store shared per file. The constructor checks the
 * suite name, builds the file path under the configuration directory and takes the shared store
 * for that path. Every read goes through store_->read with a callback on the key-to-value map;
 * each typed getter starts from objectForKey and converts the copy it returns. Every set overload
 * ends in set(const Json&), which removes the key on null, checks the key and value with
 * DefaultsFileCoding, and stores the normalized value through store_->change. Dates and data are
 * kept as JSON binary values.
 */
#include "Platform/Defaults.h"

#include "Platform/DefaultsFileCoding.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Paths.h"
#include "Platform/PlatformError.h"
#include "Platform/json/Json.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace Platform {

namespace {

using Json = Defaults::Json;

constexpr const char* kErrorDomain = "CorvaleDefaultsErrorDomain";
constexpr long kInvalidSuiteName = 1;
constexpr long kInvalidValue = 2;

// Rejects names that cannot be a single file name: "." and ".." name a folder rather than a file,
// '/' would nest a folder, and NUL cannot appear in a path.
void checkSuiteName(const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos
        || name.find('\0') != std::string::npos) {
        throw PlatformError(
            kErrorDomain, kInvalidSuiteName, "The suite name \"" + name + "\" cannot name a defaults file.");
    }
}

} // namespace

Defaults::Defaults(const std::string& suiteName)
    : suiteName_(suiteName)
{
    checkSuiteName(suiteName);
    // Normalized so that sharedStore always receives one spelling of the path for a given file.
    filePath_ = (Paths::configurationDirectory() / "corvale" / (suiteName + ".json")).lexically_normal();
    store_ = sharedStore(filePath_);
}

std::optional<Json> Defaults::objectForKey(const std::string& key) const
{
    // The callback runs inside the store and returns a copy of the value, so the caller keeps no
    // reference into the shared map.
    return store_->read([&](const auto& values) -> std::optional<Json> {
        const auto it = values.find(key);
        if (it == values.end())
            return std::nullopt;
        return it->second;
    });
}

std::optional<std::string> Defaults::stringForKey(const std::string& key) const
{
    const auto value = objectForKey(key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

namespace {

std::optional<double> numberFromText(const std::string& text)
{
    double number = 0;
    const char* end = text.data() + text.size();
    // The end-pointer check rejects trailing text, and from_chars accepts no leading whitespace or
    // '+'. So "1.5" gives 1.5, while "1.5x" and " 1" give nothing.
    const auto result = std::from_chars(text.data(), end, number);
    if (result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return number;
}

std::optional<double> numberOf(const Json& value)
{
    // A Boolean counts as 1 or 0, and a numeric string is parsed, so "2.5" reads as 2.5. Arrays,
    // objects and binary values give nothing.
    if (value.is_boolean())
        return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_number())
        return value.get<double>();
    if (value.is_string())
        return numberFromText(value.get_ref<const std::string&>());
    return std::nullopt;
}

std::string lowercased(std::string text)
{
    for (auto& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

} // namespace

bool Defaults::boolForKey(const std::string& key) const
{
    const auto value = objectForKey(key);
    if (!value)
        return false;
    if (value->is_string()) {
        // Only ASCII letters are lowercased, so "YES" matches. Any other string falls through to
        // numberOf: "0" is false, "0.5" is true, and "nan" parses to NaN, which is false.
        const auto text = lowercased(value->get<std::string>());
        if (text == "true" || text == "yes")
            return true;
    }
    const auto number = numberOf(*value);
    return number && *number != 0 && !std::isnan(*number);
}

std::int64_t Defaults::integerForKey(const std::string& key) const
{
    const auto value = objectForKey(key);
    if (!value)
        return 0;
    // An unsigned value above the int64 maximum, such as 2^64-1, clamps to the maximum instead of
    // wrapping to a negative number.
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        return number > std::uint64_t(std::numeric_limits<std::int64_t>::max())
            ? std::numeric_limits<std::int64_t>::max()
            : std::int64_t(number);
    }
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    // Whole-number strings are parsed as integers first. This keeps "9007199254740993" exact; the
    // double path would round it to 9007199254740992.
    if (value->is_string()) {
        std::int64_t whole = 0;
        const auto& text = value->get_ref<const std::string&>();
        const auto result = std::from_chars(text.data(), text.data() + text.size(), whole);
        if (result.ec == std::errc() && result.ptr == text.data() + text.size())
            return whole;
    }
    const auto number = numberOf(*value);
    if (!number || std::isnan(*number))
        return 0;
    // 2^63 is exactly representable; anything at or beyond it saturates.
    constexpr double kLimit = 9223372036854775808.0;
    if (*number >= kLimit)
        return std::numeric_limits<std::int64_t>::max();
    // Because of the strict comparison, -2^63 itself passes through and truncates exactly to the
    // minimum.
    if (*number < -kLimit)
        return std::numeric_limits<std::int64_t>::min();
    // trunc rounds toward zero: -2.7 gives -2, and 2.7 gives 2.
    return static_cast<std::int64_t>(std::trunc(*number));
}

double Defaults::doubleForKey(const std::string& key) const
{
    const auto value = objectForKey(key);
    if (!value)
        return 0;
    // Arrays, objects, binary values and non-numeric strings all read as 0.
    return numberOf(*value).value_or(0);
}

std::optional<Defaults::Data> Defaults::dataForKey(const std::string& key) const
{
    const auto value = objectForKey(key);
    return value ? asData(*value) : std::nullopt;
}

std::optional<Defaults::Date> Defaults::dateForKey(const std::string& key) const
{
    const auto value = objectForKey(key);
    return value ? asDate(*value) : std::nullopt;
}

std::optional<Json> Defaults::arrayForKey(const std::string& key) const
{
    auto value = objectForKey(key);
    if (!value || !value->is_array())
        return std::nullopt;
    return value;
}

std::optional<Json> Defaults::dictionaryForKey(const std::string& key) const
{
    auto value = objectForKey(key);
    if (!value || !value->is_object())
        return std::nullopt;
    return value;
}

std::optional<std::vector<std::string>> Defaults::stringArrayForKey(const std::string& key) const
{
    const auto value = arrayForKey(key);
    if (!value)
        return std::nullopt;
    std::vector<std::string> strings;
    for (const auto& element : *value) {
        // A single non-string element makes the whole result absent; it is not skipped.
        if (!element.is_string())
            return std::nullopt;
        strings.push_back(element.get<std::string>());
    }
    return strings;
}

void Defaults::set(const std::string& value, const std::string& key)
{
    set(Json(value), key);
}

void Defaults::set(const char* value, const std::string& key)
{
    set(value == nullptr ? Json() : Json(value), key);
}

void Defaults::set(bool value, const std::string& key)
{
    set(Json(value), key);
}

void Defaults::set(double value, const std::string& key)
{
    set(Json(value), key);
}

void Defaults::set(Date value, const std::string& key)
{
    set(dateValue(value), key);
}

void Defaults::set(const Data& value, const std::string& key)
{
    set(dataValue(value), key);
}

void Defaults::set(const Json& value, const std::string& key)
{
    if (value.is_null()) {
        removeObjectForKey(key);
        return;
    }
    // The key is checked first, and the value is examined only for a valid key. An empty reason
    // means the value can be stored.
    const std::string why = DefaultsFileCoding::isValidUtf8(key) ? DefaultsFileCoding::whyNotStorable(value)
                                                                 : "a key that is not valid UTF-8";
    if (!why.empty()) {
        throw PlatformError(kErrorDomain, kInvalidValue, "Cannot store " + why + " in the defaults.");
    }
    // The value is normalized once, outside the callback. Returning true tells the store that the
    // map changed.
    store_->change([key, stored = DefaultsFileCoding::normalized(value)](Store::Values& values) {
        values.insert_or_assign(key, stored);
        return true;
    });
}

void Defaults::removeObjectForKey(const std::string& key)
{
    // erase returns 0 for an absent key, so the store is told that nothing changed.
    store_->change([key](Store::Values& values) { return values.erase(key) > 0; });
}

std::map<std::string, Json> Defaults::dictionaryRepresentation() const
{
    return store_->read([](const auto& values) { return values; });
}

bool Defaults::synchronize()
{
    return store_->synchronize();
}

Json Defaults::dateValue(Date date)
{
    // The time point is turned into seconds by json::encodeDate and then wrapped by dateBinary.
    // asDate reverses this through dateSeconds and decodeDate.
    return DefaultsFileCoding::dateBinary(json::encodeDate(date));
}

Json Defaults::dataValue(const Data& data)
{
    return Json::binary(data);
}

std::optional<Defaults::Date> Defaults::asDate(const Json& value)
{
    if (!value.is_binary())
        return std::nullopt;
    const auto seconds = DefaultsFileCoding::dateSeconds(value.get_binary());
    if (!seconds)
        return std::nullopt;
    return json::decodeDate(*seconds);
}

std::optional<Defaults::Data> Defaults::asData(const Json& value)
{
    // Only a binary value without a subtype counts as data; one with a subtype never comes back as
    // bytes.
    if (!value.is_binary() || value.get_binary().has_subtype())
        return std::nullopt;
    const auto& binary = value.get_binary();
    return Data(binary.begin(), binary.end());
}

} // namespace Platform
