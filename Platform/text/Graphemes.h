#pragma once

#include <string>
#include <vector>

namespace Platform::text {

// Splits UTF-8 text into user-perceived characters (extended grapheme
// clusters) and returns each in Normalization Form C, so two clusters are
// canonically equivalent exactly when the returned strings are equal
// ("e" + U+0301 and U+00E9 both come back as U+00E9). Invalid UTF-8 sequences
// become U+FFFD. Safe to call from any thread.
//
// Throws PlatformError (domain "Graphemes") only when ICU can't provide its
// break rules or normaliser (missing ICU data).
std::vector<std::string> graphemeClusters(const std::string& utf8);

} // namespace Platform::text
