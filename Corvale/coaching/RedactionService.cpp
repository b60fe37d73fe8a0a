/*
 * Turns transcript text into an excerpt with placeholders, or refuses it. redact first refuses any
 * text in which the key pattern matches, then runs the four replacement rules over the UTF-16 text
 * in table order, then refuses the result if a long token run is still there. Each pattern is
 * built once in a function-local static. A pattern that fails to compile becomes an empty
 * optional, and both matches and the replacement loop skip it.
 */
#include "Corvale/coaching/RedactionService.h"

#include "Platform/qt/TextView.h"
#include "Platform/text/Regex.h"

#include <array>
#include <stdexcept>
#include <string_view>

namespace Corvale {

namespace {

using Platform::text::Regex;

constexpr std::u16string_view kKeyPattern = u"\\b(?:sk-|api[_-]?key)[A-Za-z0-9_-]{12,}\\b";

// Returns no value instead of throwing when the pattern is rejected, so a bad pattern switches off
// only its own rule.
std::optional<Regex> caseInsensitive(std::u16string_view pattern)
{
    try {
        return Regex(pattern, Regex::caseInsensitive);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

// An empty pattern leaves the text unchanged for this rule. The placeholder views a string
// literal, so it lives as long as the static table.
struct Replacement {
    std::optional<Regex> pattern;
    std::u16string_view placeholder;
};

// In this order: an address or link is replaced before the phone rule can see
// the digits inside it.
const std::array<Replacement, 4>& replacements()
{
    static const std::array<Replacement, 4> rules {
        Replacement { caseInsensitive(u"\\b[A-Z0-9._%+-]+@[A-Z0-9.-]+\\.[A-Z]{2,}\\b"), u"[EMAIL]" },
        Replacement { caseInsensitive(u"https?://\\S+"), u"[URL]" },
        Replacement { caseInsensitive(u"\\b(?:\\+?\\d[\\d\\s().-]{7,}\\d)\\b"), u"[PHONE]" },
        Replacement { caseInsensitive(kKeyPattern), u"[SECRET]" },
    };
    return rules;
}

// An absent pattern never matches, so a refusal check whose pattern failed to compile lets the
// text through.
bool matches(const std::optional<Regex>& pattern, std::u16string_view text)
{
    return pattern && pattern->containsMatch(text);
}

} // namespace

std::optional<QString> RedactionService::redact(const QString& text)
{
    static const std::optional<Regex> key = caseInsensitive(kKeyPattern);
    static const std::optional<Regex> longToken = caseInsensitive(u"[A-Za-z0-9_-]{32,}");

    // Runs on the original text, before any rule can hide a key inside a placeholder.
    if (matches(key, Platform::qt::u16(text))) {
        return std::nullopt;
    }
    std::u16string redacted(Platform::qt::u16(text));
    for (const Replacement& rule : replacements()) {
        if (rule.pattern) {
            redacted = rule.pattern->replacingMatches(redacted, rule.placeholder);
        }
    }
    if (matches(longToken, redacted)) {
        return std::nullopt;
    }
    return Platform::qt::fromU16(redacted);
}

} // namespace Corvale
