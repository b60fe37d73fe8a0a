#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace Platform::text {

// An ICU regular expression over UTF-16 text. Patterns are ICU patterns
// (`\d` matches any Unicode digit, `\b` follows ICU's word boundaries).
// Compile once and reuse: a Regex is immutable and safe to use from any
// thread. Offsets and lengths count UTF-16 units.
class Regex {
public:
    enum Option : unsigned {
        none = 0,
        caseInsensitive = 1u << 0,
        // `.` also matches line terminators.
        dotMatchesLineSeparators = 1u << 1,
        // `^` and `$` match at line starts and ends.
        anchorsMatchLines = 1u << 2,
        // Whitespace and `#` comments in the pattern are ignored.
        allowCommentsAndWhitespace = 1u << 3,
        useUnicodeWordBoundaries = 1u << 4,
    };

    struct Range {
        std::int32_t location = 0;
        std::int32_t length = 0;
        bool operator==(const Range&) const = default;
    };

    // One match: the whole range first, then one range per capture group
    // (location -1 for a group that did not take part).
    struct Match {
        std::vector<Range> ranges;
        const Range& range() const { return ranges.front(); }
    };

    // Throws std::invalid_argument for a pattern ICU rejects.
    explicit Regex(std::u16string_view pattern, unsigned options = none);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    bool matchesWhole(std::u16string_view text) const;
    bool containsMatch(std::u16string_view text) const;
    std::vector<Match> matches(std::u16string_view text) const;
    std::size_t numberOfMatches(std::u16string_view text) const;
    // `template` uses ICU's "$1" group references.
    std::u16string replacingMatches(std::u16string_view text, std::u16string_view replacementTemplate) const;

private:
    std::unique_ptr<icu::RegexPattern> pattern_;
};

} // namespace Platform::text
