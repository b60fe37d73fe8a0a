#include "Murmuro/tts-text/TtsTextPreprocessor.h"

#include "Murmuro/tts-text/KokoroChunker.h"
#include "Murmuro/tts-text/TtsCharacters.h"
#include "Murmuro/tts-text/TtsTrackedText.h"
#include "Platform/text/Utf16Conversion.h"

#include <algorithm>
#include <map>

namespace Murmuro {

namespace {
namespace wordIndexes {

bool isChunkerWordCharacter(std::u16string_view character)
{
    return !character.empty() && KokoroChunker::isWordCharacter(Platform::text::toUtf8(character));
}

std::int64_t wordAtoms(std::u16string_view text)
{
    const std::vector<KokoroChunker::AtomToken> atoms = KokoroChunker::tokenizeAtoms(Platform::text::toUtf8(text));
    return std::count_if(atoms.begin(), atoms.end(),
        [](const KokoroChunker::AtomToken& atom) { return atom.kind == KokoroChunker::AtomKind::word; });
}

std::u16string_view firstCharacterAt(std::u16string_view text, std::size_t position)
{
    // No character the chunker tells apart comes near this length.
    const std::vector<std::u16string_view> characters = TtsCharacters::split(text.substr(position, 64));
    return characters.empty() ? std::u16string_view() : characters.front();
}

} // namespace wordIndexes
} // namespace

void TtsTextPreprocessor::locateOverrides(std::vector<TtsPhoneticOverride>& overrides, std::u16string_view text,
    std::vector<std::int32_t> starts, const std::vector<std::int32_t>& ends)
{
    for (std::size_t i = 0; i < overrides.size(); ++i) {
        if (starts[i] == TtsTrackedText::dropped) {
            continue;
        }
        const auto end = std::max(starts[i], ends[i]);
        const std::int64_t covered = wordIndexes::wordAtoms(
            text.substr(static_cast<std::size_t>(starts[i]), static_cast<std::size_t>(end - starts[i])));
        if (covered == 0) {
            starts[i] = TtsTrackedText::dropped;
        }
        overrides[i].wordCount = std::max<std::int64_t>(covered, 1);
    }
    const std::vector<std::int64_t> indexes = chunkerWordIndexes(text, starts);
    for (std::size_t i = 0; i < overrides.size(); ++i) {
        overrides[i].wordIndex = indexes[i];
    }
    // Sorted by word index, keeping the order of equal ones.
    std::stable_sort(overrides.begin(), overrides.end(),
        [](const TtsPhoneticOverride& a, const TtsPhoneticOverride& b) { return a.wordIndex < b.wordIndex; });
}

std::vector<std::int64_t> TtsTextPreprocessor::chunkerWordIndexes(
    std::u16string_view text, const std::vector<std::int32_t>& positions)
{
    // A dropped word is addressed past the last word, where the chunker
    // reports it as unused instead of giving its pronunciation to another.
    std::vector<std::int32_t> sorted = positions;
    std::replace(sorted.begin(), sorted.end(), TtsTrackedText::dropped, static_cast<std::int32_t>(text.size()));
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());

    // Counted segment by segment between the positions, so the text is cut
    // into atoms only once. A word atom that runs across a cut is counted in
    // the segment where it begins.
    std::map<std::int32_t, std::int64_t> indexAt;
    std::int64_t wordsBefore = 0;
    bool previousIsWord = false;
    std::size_t segmentStart = 0;
    for (const std::int32_t position : sorted) {
        const auto end = std::min(static_cast<std::size_t>(position), text.size());
        if (end > segmentStart) {
            const std::u16string_view segment = text.substr(segmentStart, end - segmentStart);
            const std::vector<std::u16string_view> characters = TtsCharacters::split(segment);
            const bool continuesWord = previousIsWord && wordIndexes::isChunkerWordCharacter(characters.front());
            wordsBefore += wordIndexes::wordAtoms(segment) - (continuesWord ? 1 : 0);
            previousIsWord = wordIndexes::isChunkerWordCharacter(characters.back());
            segmentStart = end;
        }
        // A word that begins inside another word belongs to that word's atom.
        const bool joinsPrevious
            = previousIsWord && wordIndexes::isChunkerWordCharacter(wordIndexes::firstCharacterAt(text, end));
        indexAt[position] = wordsBefore - (joinsPrevious ? 1 : 0);
    }
    std::vector<std::int64_t> indexes;
    indexes.reserve(positions.size());
    for (const std::int32_t position : positions) {
        indexes.push_back(
            indexAt[position == TtsTrackedText::dropped ? static_cast<std::int32_t>(text.size()) : position]);
    }
    return indexes;
}

} // namespace Murmuro
