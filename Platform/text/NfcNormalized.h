#pragma once

#include <string>
#include <string_view>

namespace Platform::text {

// The text in Normalization Form C, so canonically equivalent texts come back
// byte-equal (U+0065 U+0301 and U+00E9 both give U+00E9) and compare in
// code-point order by plain byte comparison. Invalid UTF-8 sequences become
// U+FFFD. Safe to call from any thread.
//
// Throws PlatformError (domain "NfcNormalized") only when ICU lacks its
// normalisation data.
std::string nfcNormalized(std::string_view utf8);

// The text in Normalization Form KC (compatibility forms folded: "ﬁ" gives
// "fi", full-width letters their ASCII forms). Same failures as above.
std::string nfkcNormalized(std::string_view utf8);

// The text without diacritics, the same in every locale: decomposed, its
// nonspacing marks (category Mn) dropped, then composed again ("Café" gives
// "Cafe"). Same failures as above.
std::string diacriticFolded(std::string_view utf8);

} // namespace Platform::text
