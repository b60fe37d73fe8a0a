#pragma once

#include <string>
#include <string_view>

namespace Platform::text {

// The two character sets that trimming uses, as Foundation's CharacterSet
// defines them:
// - whitespaces: general category Zs and U+0009 (no line breaks);
// - whitespacesAndNewlines: general category Z (Zs, Zl, Zp), U+0009...U+000D
//   and U+0085.
enum class TrimmedSet { whitespaces, whitespacesAndNewlines };

// The text without the leading and trailing scalars of the set. Views point
// into the argument.
std::u16string_view trimmed(std::u16string_view text, TrimmedSet set);
std::string_view trimmed(std::string_view utf8, TrimmedSet set);

// Whether one scalar belongs to the set.
bool isInTrimmedSet(char32_t scalar, TrimmedSet set);

} // namespace Platform::text
