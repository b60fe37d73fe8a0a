#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Platform::text {

// Whole numbers in words, by ICU's rule-based spell-out rules for a locale
// (its default rule set, "%spellout-numbering"): for "en_US_POSIX" 1234 reads
// "one thousand two hundred thirty-four", 21 "twenty-one", -5 "minus five".
// The same rules back Foundation's spell-out number style.
//
// Immutable after construction and safe to use from any thread (each thread
// formats with its own ICU formatter).
class SpellOutNumberFormatter {
public:
    explicit SpellOutNumberFormatter(std::string localeIdentifier);

    // The words for the value (UTF-8), or nothing when ICU cannot format it
    // (missing rule data for the locale).
    std::optional<std::string> string(std::int64_t value) const;

    const std::string& localeIdentifier() const { return localeIdentifier_; }

private:
    std::string localeIdentifier_;
};

} // namespace Platform::text
