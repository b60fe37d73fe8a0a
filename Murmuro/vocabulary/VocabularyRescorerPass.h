#pragma once

// The working state of one rescoring pass; private to the rescorer's own
// source files.

#include "Murmuro/vocabulary/VocabularyRescorer.h"

#include <map>
#include <utility>

namespace Murmuro {

struct VocabularyRescorer::PassState {
    // Below this a span or compound is not worth an acoustic comparison,
    // whatever the caller's minimum.
    static constexpr float spanSimilarityFloor = 0.55f;

    const Frames& logProbs;
    double frameDuration = 0;
    float cbw = 0;
    double marginSeconds = 0;
    float minSimilarity = 0;
    bool debugMode = false;

    std::vector<WordTiming> words;
    // Each word in similarity normal form, split once.
    std::vector<ClusteredText> normalizedWords;
    // The normal forms of every term and alias in the vocabulary.
    std::set<std::string> vocabularyForms;
    std::vector<PendingReplacement> pendingReplacements;

    PassState(const Frames& logProbs, double frameDuration, float cbw, double marginSeconds, float minSimilarity,
        bool debugMode, std::vector<WordTiming> words, std::set<std::string> vocabularyForms);

    // The term's CTC token ids, else its token ids; none when that list is
    // absent or empty.
    static std::optional<std::vector<int>> tokenIdsOf(const CustomVocabularyTerm& term);

    // Similarities below this need not be computed exactly. In debug mode
    // every comparison is made, because which span a word below the
    // minimum would have taken decides the stopword traces.
    float comparisonFloor() const { return debugMode ? 0.0f : minSimilarity; }

    int wordCount() const { return static_cast<int>(words.size()); }
    // Words [first, first + length) as written, joined by single spaces.
    std::string phrase(int first, int length) const;
    // Their normal forms, one per word.
    std::vector<std::string> normalizedSpanWords(int first, int length) const;
    // The span of `length` words from `first` proposed for the term.
    CTCMatchCandidate candidate(int first, int length, const std::string& vocabTerm,
        const std::vector<int>& vocabTokens, float similarity) const;
    // The normal form of the phrase of `length` words from `first`, made
    // once per pass.
    const ClusteredText& normalizedSpan(int first, int length);
    // Word `index` run together with the next `following` words (1 or 2).
    const ClusteredText& compound(int index, int following);

private:
    std::map<std::pair<int, int>, ClusteredText> spans_;
    std::map<std::pair<int, int>, ClusteredText> compounds_;
};

// One term's forms, split into the multi-word and single-word ones.
struct VocabularyRescorer::TermForms {
    std::vector<int> tokenIds;
    // Characters of the term's text.
    std::size_t textLength = 0;
    std::string normalizedTerm;
    std::set<std::string> formSet;
    std::vector<ClusteredText> multiWordForms;
    int fewestWords = 0;
    int mostWords = 0;
    std::vector<ClusteredText> singleWordForms;
};

} // namespace Murmuro
