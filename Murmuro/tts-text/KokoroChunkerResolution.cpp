#include "Murmuro/tts-text/KokoroChunkerResolution.h"

namespace Murmuro::KokoroChunker {

std::vector<std::string> filtered(const std::vector<std::string>& tokens, const PhonemeSet& allowed)
{
    std::vector<std::string> kept;
    for (const std::string& token : tokens)
        if (allowed.contains(token))
            kept.push_back(token);
    return kept;
}

std::optional<std::vector<std::string>> resolvePhonemes(const std::string& word, const std::string& normalized,
    const PhonemeLexicon& lexicon, const PhonemeLexicon& caseSensitiveLexicon, const PhonemeSet& allowed,
    std::set<std::string>& missing, std::optional<MultilingualG2PLanguage>)
{
    for (const std::string* key : {&word, &normalized}) {
        const auto found = caseSensitiveLexicon.find(*key);
        if (found != caseSensitiveLexicon.end()) {
            auto tokens = filtered(found->second, allowed);
            if (!tokens.empty())
                return tokens;
        }
    }
    const auto found = lexicon.find(normalized);
    if (found != lexicon.end()) {
        auto tokens = filtered(found->second, allowed);
        if (!tokens.empty())
            return tokens;
    }
    missing.insert(normalized);
    return std::nullopt;
}

std::vector<std::string> resolveOverride(const TtsPhoneticOverride& override, const PhonemeSet& allowed)
{
    return filtered(override.tokens, allowed);
}

} // namespace Murmuro::KokoroChunker
