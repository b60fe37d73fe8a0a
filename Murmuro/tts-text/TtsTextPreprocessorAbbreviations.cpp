#include "Murmuro/tts-text/TtsTextPreprocessor.h"

#include "Murmuro/tts-text/TtsTrackedText.h"
#include "Platform/text/EscapedPattern.h"
#include "Platform/text/Regex.h"
#include "Platform/text/Utf16Conversion.h"

namespace Murmuro {

namespace {
namespace abbreviationStep {

using Platform::text::Regex;

struct Abbreviation {
    Regex pattern;
    std::u16string expansion;
    bool endsInPeriod = false;
};

// An abbreviation that ends in a period is mostly followed by a space ("Mr.
// Smith", "e.g. apples") or by clause punctuation ("e.g., apples"), where no
// word boundary follows the period, so these and the end of the text count
// as well.
std::vector<Abbreviation> compileAbbreviations()
{
    std::vector<Abbreviation> compiled;
    for (const auto& [abbreviation, expansion] : TtsTextPreprocessor::commonAbbreviations()) {
        const std::u16string escaped = Platform::text::escapedPattern(Platform::text::toUtf16(abbreviation));
        compiled.push_back({ Regex(u"\\b" + escaped + u"(?:\\b|(?=\\s|$|[,;:!?)]))", Regex::caseInsensitive),
            Platform::text::toUtf16(expansion), abbreviation.ends_with('.') });
    }
    return compiled;
}

const std::vector<Abbreviation>& abbreviations()
{
    static const std::vector<Abbreviation> compiled = compileAbbreviations();
    return compiled;
}

} // namespace abbreviationStep
} // namespace

const TtsTextPreprocessor::UnitTable& TtsTextPreprocessor::commonAbbreviations()
{
    // "etc" comes before "etc.", so a period after it stays: it mostly ends
    // the sentence too. "vs." never does and loses its period.
    static const UnitTable table { { "vs.", "versus" }, { "vs", "versus" }, { "etc", "etcetera" },
        { "etc.", "etcetera" }, { "e.g.", "for example" }, { "i.e.", "that is" }, { "Mr.", "Mister" },
        { "Mrs.", "Missus" }, { "Dr.", "Doctor" }, { "Prof.", "Professor" }, { "St.", "Saint" } };
    return table;
}

void TtsTextPreprocessor::processCommonAbbreviations(TtsTrackedText& text)
{
    for (const abbreviationStep::Abbreviation& abbreviation : abbreviationStep::abbreviations()) {
        text.rewriteMatches(abbreviation.pattern, [&](const Platform::text::Regex::Match& match) {
            const auto [location, length] = match.range();
            // The period at the very end also ends the last sentence.
            const bool endsText = static_cast<std::size_t>(location + length) == text.text.size();
            return std::optional(
                abbreviation.endsInPeriod && endsText ? abbreviation.expansion + u"." : abbreviation.expansion);
        });
    }
}

std::string TtsTextPreprocessor::processCommonAbbreviations(const std::string& text)
{
    TtsTrackedText tracked { Platform::text::toUtf16(text), {}, {} };
    processCommonAbbreviations(tracked);
    return Platform::text::toUtf8(tracked.text);
}

} // namespace Murmuro
