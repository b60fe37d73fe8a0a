#pragma once

#include <string_view>

namespace Platform::text {

// Whether the bytes are well-formed UTF-8: no overlong forms, no surrogates,
// no truncated sequence, nothing beyond U+10FFFF.
bool isValidUtf8(std::string_view bytes);

} // namespace Platform::text
