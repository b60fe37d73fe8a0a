#include "Murmuro/tts-text/KokoroChunker.h"

#include "Platform/text/TextBreaks.h"

#include <algorithm>
#include <string_view>

namespace Murmuro::KokoroChunker {

namespace {

bool isBracket(const std::string& character)
{
    static constexpr std::string_view brackets = "()[]{}";
    return character.size() == 1 && brackets.find(character.front()) != std::string_view::npos;
}

// Where each word atom begins and ends among the characters that every
// form of the text keeps: all but white space and brackets. Two texts that
// differ only in those have the same characters, so a position in one is
// the same position in the other.
struct WordSpans {
    std::vector<std::int64_t> starts;
    std::vector<std::int64_t> ends;

    void add(const std::string& text, std::int64_t& position)
    {
        for (const AtomToken& atom : tokenizeAtoms(text)) {
            if (atom.kind == AtomKind::punctuation) {
                position += isBracket(atom.text) ? 0 : 1;
                continue;
            }
            starts.push_back(position);
            position += static_cast<std::int64_t>(
                Platform::text::breakText(atom.text, Platform::text::BreakUnit::character).size());
            ends.push_back(position);
        }
    }
};

// The word of `to` that holds the character where word `index` of `from`
// begins; past the last word of `to` for a word past the last of `from`.
std::int64_t counterpart(std::int64_t index, const WordSpans& from, const WordSpans& to)
{
    const auto toCount = static_cast<std::int64_t>(to.starts.size());
    if (index < 0 || index >= static_cast<std::int64_t>(from.starts.size())) {
        return index < 0 ? index : toCount;
    }
    const std::int64_t position = from.starts[static_cast<std::size_t>(index)];
    const auto holder = std::upper_bound(to.starts.begin(), to.starts.end(), position);
    return holder == to.starts.begin() ? 0 : (holder - to.starts.begin()) - 1;
}

} // namespace

std::vector<TtsPhoneticOverride> readdressOverrides(const std::vector<TtsPhoneticOverride>& overrides,
    const std::string& written, const std::vector<std::string>& pieces)
{
    if (overrides.empty()) {
        return overrides;
    }
    WordSpans from;
    std::int64_t position = 0;
    from.add(written, position);
    WordSpans to;
    position = 0;
    for (const std::string& piece : pieces) {
        to.add(piece, position);
    }
    if (from.starts == to.starts && from.ends == to.ends) {
        return overrides;
    }
    const auto fromCount = static_cast<std::int64_t>(from.starts.size());
    std::vector<TtsPhoneticOverride> readdressed = overrides;
    for (TtsPhoneticOverride& override : readdressed) {
        const std::int64_t first = counterpart(override.wordIndex, from, to);
        if (override.wordIndex >= 0 && override.wordIndex < fromCount) {
            const std::int64_t last
                = std::min(override.wordIndex + std::max<std::int64_t>(override.wordCount, 1), fromCount) - 1;
            override.wordCount = counterpart(last, from, to) - first + 1;
        }
        override.wordIndex = first;
    }
    return readdressed;
}

} // namespace Murmuro::KokoroChunker
