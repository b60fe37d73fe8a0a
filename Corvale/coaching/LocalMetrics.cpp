#include "Corvale/coaching/LocalMetrics.h"

#include "Platform/qt/TextView.h"
#include "Platform/text/Regex.h"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace Corvale {

namespace {

using Platform::text::Regex;

constexpr std::array<std::u16string_view, 6> kFillers { u"um", u"uh", u"you know", u"i mean", u"sort of", u"kind of" };
constexpr std::array<std::u16string_view, 6> kHedges {
    u"i think maybe",
    u"perhaps",
    u"potentially",
    u"i guess",
    u"maybe we could",
    u"kind of",
};

// The phrase as a literal inside a pattern: every metacharacter escaped, as
// NSRegularExpression.escapedPattern(for:) does.
std::u16string escapedPattern(std::u16string_view phrase)
{
    static constexpr std::u16string_view metacharacters = u"\\*?+[](){}^$|./";
    std::u16string escaped;
    for (const char16_t c : phrase) {
        if (metacharacters.find(c) != std::u16string_view::npos) {
            escaped += u'\\';
        }
        escaped += c;
    }
    return escaped;
}

// A phrase not glued to an ASCII letter on either side; digits, apostrophes,
// hyphens and non-ASCII letters are all boundaries ("uh-huh" holds one "uh").
std::optional<Regex> phrasePattern(std::u16string_view phrase)
{
    try {
        return Regex(u"(?<![A-Za-z])" + escapedPattern(phrase) + u"(?![A-Za-z])", Regex::caseInsensitive);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

template <std::size_t N> std::vector<std::optional<Regex>> compiled(const std::array<std::u16string_view, N>& phrases)
{
    std::vector<std::optional<Regex>> patterns;
    for (const auto phrase : phrases) {
        patterns.push_back(phrasePattern(phrase));
    }
    return patterns;
}

// Each phrase counts on its own, so matches of different phrases may overlap.
// A phrase whose pattern did not compile counts 0.
std::int64_t phraseCount(const std::vector<std::optional<Regex>>& patterns, std::u16string_view searchText)
{
    std::int64_t count = 0;
    for (const auto& pattern : patterns) {
        if (pattern) {
            count += static_cast<std::int64_t>(pattern->numberOfMatches(searchText));
        }
    }
    return count;
}

} // namespace

SpeechMetrics LocalMetrics::analyze(const SpeechTurn& turn)
{
    static const std::vector<std::optional<Regex>> fillers = compiled(kFillers);
    static const std::vector<std::optional<Regex>> hedges = compiled(kHedges);

    const QString searchText = QLatin1Char(' ') + turn.text.toLower() + QLatin1Char(' ');
    const auto search = Platform::qt::u16(searchText);

    SpeechMetrics metrics;
    metrics.wordCount = turn.wordCount();
    metrics.fillerCount = phraseCount(fillers, search);
    metrics.hedgeCount = phraseCount(hedges, search);
    // Shorter than 0.6 seconds (or no duration at all) counts as 0.6 seconds.
    const double minutes = std::max(static_cast<double>(turn.durationMilliseconds) / 60'000.0, 0.01);
    metrics.wordsPerMinute = static_cast<double>(metrics.wordCount) / minutes;
    return metrics;
}

} // namespace Corvale
