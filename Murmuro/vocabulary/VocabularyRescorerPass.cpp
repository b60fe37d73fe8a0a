/*
 * Builds and serves the working state of one rescoring pass. The constructor takes ownership of
 * the word timings and the vocabulary's normal forms, and normalizes each word once. The helpers
 * then turn word index ranges into written phrases, normal-form pieces, match candidates and
 * cached clustered texts. normalizedSpan and compound memoize by their two ints, so each term
 * scanned in the same pass reuses one normalization. Ranges are not checked here: callers keep
 * length at least 1 and first + length within wordCount().
 */
#include "Murmuro/vocabulary/VocabularyRescorerPass.h"

#include "Platform/text/SplitText.h"

namespace Murmuro {

VocabularyRescorer::PassState::PassState(const Frames& logProbs, double frameDuration, float cbw, double marginSeconds,
    float minSimilarity, bool debugMode, std::vector<WordTiming> words, std::set<std::string> vocabularyForms)
    : logProbs(logProbs)
    , frameDuration(frameDuration)
    , cbw(cbw)
    , marginSeconds(marginSeconds)
    , minSimilarity(minSimilarity)
    , debugMode(debugMode)
    , words(std::move(words))
    , vocabularyForms(std::move(vocabularyForms))
{
    // The parameter `words` has been moved from, so the member is named through this->;
    // normalizedWords ends up index-aligned with words.
    normalizedWords.reserve(this->words.size());
    for (const WordTiming& word : this->words) {
        normalizedWords.emplace_back(normalizeForSimilarity(word.word));
    }
}

std::optional<std::vector<int>> VocabularyRescorer::PassState::tokenIdsOf(const CustomVocabularyTerm& term)
{
    // A present but empty CTC list is chosen over tokenIds and then yields nullopt; it does not
    // fall back to tokenIds.
    const auto& ids = term.ctcTokenIds ? term.ctcTokenIds : term.tokenIds;
    if (!ids || ids->empty()) {
        return std::nullopt;
    }
    return ids;
}

std::string VocabularyRescorer::PassState::phrase(int first, int length) const
{
    std::vector<std::string> pieces;
    for (int index = first; index < first + length; ++index) {
        pieces.push_back(words[static_cast<std::size_t>(index)].word);
    }
    return Platform::text::joined(pieces, " ");
}

std::vector<std::string> VocabularyRescorer::PassState::normalizedSpanWords(int first, int length) const
{
    std::vector<std::string> pieces;
    for (int index = first; index < first + length; ++index) {
        pieces.push_back(normalizedWords[static_cast<std::size_t>(index)].text);
    }
    return pieces;
}

VocabularyRescorer::CTCMatchCandidate VocabularyRescorer::PassState::candidate(
    int first, int length, const std::string& vocabTerm, const std::vector<int>& vocabTokens, float similarity) const
{
    std::vector<int> indices;
    for (int index = first; index < first + length; ++index) {
        indices.push_back(index);
    }
    // The span's timing runs from the first word's start to the last word's end: first 2, length 3
    // gives indices {2, 3, 4} and times words[2].startTime to words[4].endTime.
    return { phrase(first, length), vocabTerm, vocabTokens, similarity, length, std::move(indices),
        words[static_cast<std::size_t>(first)].startTime, words[static_cast<std::size_t>(first + length - 1)].endTime };
}

const ClusteredText& VocabularyRescorer::PassState::normalizedSpan(int first, int length)
{
    // try_emplace inserts a default value only on the first request for this key, so normalization
    // runs once; std::map nodes never move, so the returned reference stays valid as later spans
    // are added.
    auto [entry, inserted] = spans_.try_emplace({ first, length });
    if (inserted) {
        entry->second = ClusteredText(normalizeForSimilarity(phrase(first, length)));
    }
    return entry->second;
}

const ClusteredText& VocabularyRescorer::PassState::compound(int index, int following)
{
    auto [entry, inserted] = compounds_.try_emplace({ index, following });
    if (inserted) {
        std::string text;
        // Normal forms are concatenated without spaces: index 3, following 1 joins words 3 and 4,
        // so "data" and "base" become "database".
        for (const std::string& word : normalizedSpanWords(index, following + 1)) {
            text += word;
        }
        entry->second = ClusteredText(std::move(text));
    }
    return entry->second;
}

} // namespace Murmuro
