#include "Murmuro/tts-text/TtsTextPreprocessor.h"

#include "Murmuro/tts-text/TtsCharacters.h"
#include "Murmuro/tts-text/TtsTrackedText.h"
#include "Platform/text/Regex.h"
#include "Platform/text/TrimmedText.h"
#include "Platform/text/Utf16Conversion.h"

namespace Murmuro {

namespace {
namespace aliasStep {

const Platform::text::Regex& aliasRegex()
{
    static const Platform::text::Regex pattern(u"\\[[^\\[\\]]{1,256}\\]\\(\\s*([^\\)]{1,512}?)\\s*\\)");
    return pattern;
}

// "/.../" in the parentheses is an inline phonetic span, left for its own step.
bool isPhoneticSpan(std::u16string_view alias)
{
    const std::vector<std::u16string_view> characters = TtsCharacters::split(alias);
    return characters.size() >= 2 && characters.front() == u"/" && characters.back() == u"/";
}

} // namespace aliasStep
} // namespace

void TtsTextPreprocessor::processAliasReplacement(TtsTrackedText& text)
{
    const std::u16string_view whole(text.text);
    if (whole.find(u'[') == std::u16string_view::npos || whole.find(u"](") == std::u16string_view::npos) {
        return;
    }
    text.rewriteMatches(aliasStep::aliasRegex(), [&](const Platform::text::Regex::Match& match) -> std::optional<std::u16string> {
        const std::u16string_view alias
            = Platform::text::trimmed(text.slice(match.ranges[1]), Platform::text::TrimmedSet::whitespacesAndNewlines);
        if (aliasStep::isPhoneticSpan(alias)) {
            return std::nullopt;
        }
        return std::u16string(alias);
    });
}

std::string TtsTextPreprocessor::processAliasReplacement(const std::string& text)
{
    TtsTrackedText tracked { Platform::text::toUtf16(text), {}, {} };
    processAliasReplacement(tracked);
    return Platform::text::toUtf8(tracked.text);
}

} // namespace Murmuro
