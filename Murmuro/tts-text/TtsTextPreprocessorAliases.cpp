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
    const std::vector<Platform::text::Regex::Match> matches = aliasStep::aliasRegex().matches(text.text);
    for (auto match = matches.rbegin(); match != matches.rend(); ++match) {
        const Platform::text::Regex::Range group = match->ranges[1];
        const std::u16string_view untrimmed = text.slice(group);
        const std::u16string_view alias
            = Platform::text::trimmed(untrimmed, Platform::text::TrimmedSet::whitespacesAndNewlines);
        if (aliasStep::isPhoneticSpan(alias)) {
            continue;
        }
        // Cut away what surrounds the alias rather than replacing the whole
        // link, so words inside the alias keep their places; words of the
        // bracketed text are gone.
        const auto aliasStart = group.location + static_cast<std::int32_t>(alias.data() - untrimmed.data());
        const auto aliasEnd = aliasStart + static_cast<std::int32_t>(alias.size());
        const auto [location, length] = match->range();
        text.replace(aliasEnd, location + length - aliasEnd, u"");
        text.dropWords(location, aliasStart);
        text.replace(location, aliasStart - location, u"");
    }
}

std::string TtsTextPreprocessor::processAliasReplacement(const std::string& text)
{
    TtsTrackedText tracked { Platform::text::toUtf16(text), {}, {} };
    processAliasReplacement(tracked);
    return Platform::text::toUtf8(tracked.text);
}

} // namespace Murmuro
