#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Platform::text {

// The units ICU's break iterators cut text into.
enum class BreakUnit {
    // User-perceived characters (extended grapheme clusters).
    character,
    // Words, and the runs of spaces and the punctuation marks between them.
    word,
    sentence,
};

// Cuts UTF-8 text at ICU's boundaries of `unit` for `locale` (an ICU locale
// id). The pieces are as written and follow one another without gaps, so for
// valid UTF-8 they join back into the text; invalid sequences come back as
// U+FFFD. Safe to call from any thread. Throws PlatformError (domain
// "TextBreaks") only when ICU lacks its break rules.
std::vector<std::string> breakText(std::string_view utf8, BreakUnit unit, const char* locale = "en");

} // namespace Platform::text
