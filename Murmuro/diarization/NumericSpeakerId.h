#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace Murmuro {

// The value of a speaker id that is, as a whole, a base-10 signed 64-bit
// integer with an optional single leading "+" or "-" ("7", "-3", "+5");
// nothing for anything else (blanks, other signs, overflow, "").
std::optional<std::int64_t> numericSpeakerId(std::string_view id);

} // namespace Murmuro
