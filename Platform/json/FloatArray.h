#pragma once

#include "Platform/json/Json.h"

#include <span>
#include <string>
#include <vector>

namespace Platform::json {

// An array of 32-bit floats, each written through fromFloat so it reads back
// as the same float. Non-finite values fail later, in the writer.
OrderedJson encodeFloatArray(std::span<const float> values);

// The array `value` as floats, exactly as stored. Fails like decode<float>
// for an element that is not a number or lies beyond the float range, and
// with typeMismatch when `value` is not an array.
std::vector<float> decodeFloatArray(const Json& value, const std::string& path);

} // namespace Platform::json
