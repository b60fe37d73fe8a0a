#pragma once

#include <string>
#include <string_view>

namespace Platform::text {

// A Regex pattern that matches the text literally: every ASCII character
// other than a letter, a digit or whitespace is preceded by a backslash,
// which ICU reads as that character itself. Other characters stay as they are.
std::u16string escapedPattern(std::u16string_view text);

} // namespace Platform::text
