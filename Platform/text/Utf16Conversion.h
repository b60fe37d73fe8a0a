#pragma once

#include <string>
#include <string_view>

namespace Platform::text {

// UTF-8 to UTF-16 and back, for code that hands engine text (UTF-8) to the
// UTF-16 based Regex and keeps UTF-16 offsets. Ill-formed sequences (invalid
// UTF-8, unpaired surrogates) become U+FFFD; neither direction fails.
std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(std::u16string_view utf16);

} // namespace Platform::text
