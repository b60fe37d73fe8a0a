/*
 * Compiles an ICU RegexPattern once and answers each query with a fresh RegexMatcher over a
 * read-only alias of the caller's UTF-16 text, so the pattern is the only state kept between
 * calls. ICU failure codes become exceptions: std::invalid_argument for a rejected pattern,
 * std::runtime_error for failures while matching.
 */
#include "Platform/text/Regex.h"

#include <unicode/regex.h>

#include <stdexcept>

namespace Platform::text {

namespace {

// The result points into the caller's buffer and must not outlive the call; false tells ICU the
// buffer has no terminating NUL.
icu::UnicodeString aliasing(std::u16string_view text)
{
    // Read-only alias: no copy of the caller's text.
    return icu::UnicodeString(false, text.data(), static_cast<int32_t>(text.size()));
}

// Bits outside the five options are ignored; e.g. caseInsensitive | anchorsMatchLines (0b101)
// gives UREGEX_CASE_INSENSITIVE | UREGEX_MULTILINE.
uint32_t icuFlags(unsigned options)
{
    uint32_t flags = 0;
    if (options & Regex::caseInsensitive)
        flags |= UREGEX_CASE_INSENSITIVE;
    if (options & Regex::dotMatchesLineSeparators)
        flags |= UREGEX_DOTALL;
    if (options & Regex::anchorsMatchLines)
        flags |= UREGEX_MULTILINE;
    if (options & Regex::allowCommentsAndWhitespace)
        flags |= UREGEX_COMMENTS;
    if (options & Regex::useUnicodeWordBoundaries)
        flags |= UREGEX_UWORD;
    return flags;
}

void check(UErrorCode status)
{
    // U_FAILURE is false for warnings, so only errors throw.
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("Regular expression failed: ") + u_errorName(status));
    }
}

} // namespace

Regex::Regex(std::u16string_view pattern, unsigned options)
{
    UParseError parseError {};
    UErrorCode status = U_ZERO_ERROR;
    pattern_.reset(icu::RegexPattern::compile(icu::UnicodeString(pattern.data(), static_cast<int32_t>(pattern.size())),
        icuFlags(options), parseError, status));
    // The parse position in parseError is not reported; only ICU's error name reaches the message.
    if (U_FAILURE(status)) {
        throw std::invalid_argument(std::string("Invalid regular expression: ") + u_errorName(status));
    }
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

bool Regex::matchesWhole(std::u16string_view text) const
{
    const icu::UnicodeString input = aliasing(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(input, status));
    check(status);
    // matches() needs the entire input to match, unlike find().
    const bool result = matcher->matches(status);
    check(status);
    return result;
}

bool Regex::containsMatch(std::u16string_view text) const
{
    const icu::UnicodeString input = aliasing(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(input, status));
    check(status);
    return matcher->find();
}

// Collects every non-overlapping match in order, group 0 first. ICU gives start -1 for a group
// that took no part, stored as {-1, 0}: (a)|(b) on "b" gives {0,1}, {-1,0}, {0,1}.
std::vector<Regex::Match> Regex::matches(std::u16string_view text) const
{
    const icu::UnicodeString input = aliasing(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(input, status));
    check(status);
    std::vector<Match> result;
    while (matcher->find()) {
        Match match;
        for (int32_t group = 0; group <= matcher->groupCount(); ++group) {
            const int32_t start = matcher->start(group, status);
            const int32_t end = matcher->end(group, status);
            check(status);
            match.ranges.push_back(start < 0 ? Range { -1, 0 } : Range { start, end - start });
        }
        result.push_back(std::move(match));
    }
    return result;
}

std::size_t Regex::numberOfMatches(std::u16string_view text) const
{
    const icu::UnicodeString input = aliasing(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(input, status));
    check(status);
    std::size_t count = 0;
    // Counts the same matches that matches() lists, without reading their ranges.
    while (matcher->find()) {
        ++count;
    }
    return count;
}

std::u16string Regex::replacingMatches(std::u16string_view text, std::u16string_view replacementTemplate) const
{
    const icu::UnicodeString input = aliasing(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(input, status));
    check(status);
    // replaceAll substitutes every match, expanding $n group references, and returns a new string
    // that is copied out below.
    const icu::UnicodeString replaced = matcher->replaceAll(aliasing(replacementTemplate), status);
    check(status);
    return std::u16string(replaced.getBuffer(), static_cast<std::size_t>(replaced.length()));
}

} // namespace Platform::text
