#pragma once

#include <string>
#include <string_view>

namespace Platform::text {

// The Unicode scalars of UTF-8 text; an invalid sequence becomes U+FFFD.
std::u32string unicodeScalars(std::string_view utf8);

// Appends `scalar` to `utf8` in UTF-8.
void appendUtf8(std::string& utf8, char32_t scalar);

// Unicode character properties as ICU reports them.
bool isAlphabetic(char32_t scalar);
// Any Numeric_Type other than None.
bool hasNumericType(char32_t scalar);
bool isWhiteSpace(char32_t scalar);
bool isEmoji(char32_t scalar);
bool isEmojiPresentation(char32_t scalar);
// General category L (letters) or M (marks).
bool isLetterOrMark(char32_t scalar);
// General category Mn, Mc or Me.
bool isCombiningMark(char32_t scalar);
// General category Nd.
bool isDecimalDigit(char32_t scalar);
// General category Cc or Cf (control and format characters).
bool isControlOrFormat(char32_t scalar);
// General category P (any punctuation).
bool isPunctuation(char32_t scalar);
// General category Z (space, line and paragraph separators).
bool isSeparator(char32_t scalar);
// General category L (Lu, Ll, Lt, Lm, Lo).
bool isLetter(char32_t scalar);
// General category N (Nd, Nl, No).
bool isNumber(char32_t scalar);
// General category Lu.
bool isUppercaseLetter(char32_t scalar);

// The text in lower case by the locale-independent full case mapping.
std::string lowercased(std::string_view utf8);
// The text in upper case by the locale-independent full case mapping, which
// may lengthen it ("ß" becomes "SS").
std::string uppercased(std::string_view utf8);

} // namespace Platform::text
