/*
 * Converts between float spans and JSON arrays: encoding widens each float through fromFloat, and
 * decoding checks the array type, then decodes every element as a float, reporting errors under
 * the array's path.
 */
#include "Platform/json/FloatArray.h"

namespace Platform::json {

OrderedJson encodeFloatArray(std::span<const float> values)
{
    OrderedJson array = OrderedJson::array();
    for (const float value : values) {
        array.push_back(fromFloat(value));
    }
    return array;
}

std::vector<float> decodeFloatArray(const Json& value, const std::string& path)
{
    if (!value.is_array()) {
        throw DecodingError(DecodingError::Kind::typeMismatch, "Expected an array for \"" + path + "\"");
    }
    std::vector<float> values;
    values.reserve(value.size());
    for (const Json& element : value) {
        values.push_back(decode<float>(element, path));
    }
    return values;
}

} // namespace Platform::json
