#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace Platform::text {

// Where the user-perceived characters (extended grapheme clusters) of UTF-16
// text begin, as UTF-16 offsets in ascending order, followed by the text's
// length: character i is [result[i], result[i + 1]). The empty text gives {0}.
// Unlike graphemeClusters(), nothing is normalised, so the characters can be
// copied out exactly as written. Safe to call from any thread.
//
// Throws PlatformError (domain "Graphemes") only when ICU can't provide its
// break rules (missing ICU data).
std::vector<std::int32_t> graphemeBoundaries(std::u16string_view text);

} // namespace Platform::text
