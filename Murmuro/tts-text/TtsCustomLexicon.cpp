#include "Murmuro/tts-text/TtsCustomLexicon.h"

namespace Murmuro {

TtsCustomLexicon::TtsCustomLexicon(const Entries& entries) : entries_(entries) {}

TtsCustomLexicon TtsCustomLexicon::parse(const std::string&)
{
    return {};
}

TtsCustomLexicon TtsCustomLexicon::load(const std::filesystem::path&)
{
    return {};
}

const TtsCustomLexicon& TtsCustomLexicon::empty()
{
    static const TtsCustomLexicon lexicon;
    return lexicon;
}

std::optional<std::vector<std::string>> TtsCustomLexicon::phonemes(const std::string& word) const
{
    const auto found = entries_.find(word);
    if (found == entries_.end())
        return std::nullopt;
    return found->second;
}

TtsCustomLexicon TtsCustomLexicon::merged(const TtsCustomLexicon& other) const
{
    Entries entries = entries_;
    for (const auto& [word, tokens] : other.entries_)
        entries[word] = tokens;
    return TtsCustomLexicon(entries);
}

} // namespace Murmuro
