#pragma once

#include "Murmuro/shared/AppLogger.h"
#include "Murmuro/shared/TokenTiming.h"
#include "Murmuro/vocabulary/BKTree.h"
#include "Murmuro/vocabulary/ClusteredText.h"
#include "Murmuro/vocabulary/CtcKeywordSpotter.h"
#include "Murmuro/vocabulary/CtcTokenizer.h"
#include "Murmuro/vocabulary/CustomVocabularyContext.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace Murmuro {

// Rewrites a transducer transcript toward a custom vocabulary where the CTC
// evidence of the same audio supports a term better than the transcript's
// own words. Transcript words and spans are first compared with the terms as
// text; only pairs that pass every spelling rule get the acoustic comparison.
//
// Immutable after creation and shared between threads: no call writes to it.
class VocabularyRescorer {
public:
    using Frames = std::vector<std::vector<float>>;

    struct Config {
        bool useAdaptiveThresholds = false;
        int referenceTokenCount = 0;

        bool operator==(const Config&) const = default;

        // Adaptive bonus on, against three tokens.
        static Config defaultConfig();

        // The bonus for a term of `tokenCount` CTC tokens: longer terms than
        // the reference get more, because their normalised score is a mean
        // over more tokens.
        float adaptiveCbw(float baseCbw, int tokenCount) const;
    };

    // One applied replacement.
    struct RescoringResult {
        std::string originalWord;
        float originalScore = 0;
        std::optional<std::string> replacementWord;
        std::optional<float> replacementScore;
        bool shouldReplace = false;
        std::string reason;

        bool operator==(const RescoringResult&) const = default;
    };

    struct RescoreOutput {
        std::string text;
        // In the order they were applied.
        std::vector<RescoringResult> replacements;
        bool wasModified = false;

        bool operator==(const RescoreOutput&) const = default;
    };

    // A transcript span proposed for replacement by a term. Times in seconds.
    struct CTCMatchCandidate {
        std::string originalPhrase;
        std::string vocabTerm;
        std::vector<int> vocabTokens;
        float similarity = 0;
        int spanLength = 1;
        std::vector<int> spanIndices;
        double spanStartTime = 0;
        double spanEndTime = 0;

        bool operator==(const CTCMatchCandidate&) const = default;
    };

    struct CTCMatchResult {
        bool shouldReplace = false;
        float originalScore = 0;
        float boostedVocabScore = 0;
        std::string replacement;
        std::string reason;

        bool operator==(const CTCMatchResult&) const = default;
    };

    struct PendingReplacement {
        CTCMatchCandidate candidate;
        CTCMatchResult result;
        float similarity = 0;
    };

    // One transcript word, its boundary mark removed. Seconds.
    struct WordTiming {
        std::string word;
        double startTime = 0;
        double endTime = 0;

        bool operator==(const WordTiming&) const = default;
    };

    // One way of writing a term, in similarity normal form (never empty).
    struct NormalizedForm {
        std::string normalized;
        int wordCount = 1;

        bool operator==(const NormalizedForm&) const = default;
    };

    // A term that a transcript word, alone or run together with the words
    // after it, may be a misrecognition of.
    struct CandidateMatch {
        CustomVocabularyTerm term;
        float similarity = 0;
        // Transcript words covered, from the word searched for.
        int spanLength = 1;

        bool operator==(const CandidateMatch&) const = default;
    };

    struct StopwordVerdict {
        bool shouldSkip = false;
        float adjustedMinSimilarity = 0;

        bool operator==(const StopwordVerdict&) const = default;
    };

    // Loads the CTC tokenizer from `ctcModelDirectory` and returns a rescorer
    // over the spotter, vocabulary and configuration; a tokenizer failure
    // propagates.
    using Create = std::function<std::shared_ptr<const VocabularyRescorer>(
        std::shared_ptr<const CtcKeywordSpotter> spotter, const CustomVocabularyContext& vocabulary,
        const Config& config, const std::filesystem::path& ctcModelDirectory)>;

    // A rescorer with the fixed settings: term-centric, no tree, no traces.
    // Without a tokenizer no candidate is ever replaced.
    VocabularyRescorer(std::shared_ptr<const CtcKeywordSpotter> spotter, CustomVocabularyContext vocabulary,
        Config config, std::shared_ptr<const CtcTokenizer> ctcTokenizer);
    virtual ~VocabularyRescorer();

    // The tokenizer comes from `ctcModelDirectory`, else from the small CTC
    // model's cache folder. Throws CtcTokenizer::Error.
    static std::shared_ptr<const VocabularyRescorer> create(std::shared_ptr<const CtcKeywordSpotter> spotter,
        const CustomVocabularyContext& vocabulary, const Config& config,
        const std::optional<std::filesystem::path>& ctcModelDirectory = std::nullopt);

    // Rescores a transcript with the CTC log-probabilities of its audio
    // (frames of `frameDuration` seconds): the word-centric pass when
    // `useBKTree` is set, the term-centric pass otherwise. Never fails; an
    // output that was not modified need not carry the transcript's text.
    virtual RescoreOutput ctcTokenRescore(const std::string& transcript, const std::vector<TokenTiming>& tokenTimings,
        const Frames& logProbs, double frameDuration, float cbw, double marginSeconds, float minSimilarity) const;

    // The acoustic verdict on one candidate: the term's CTC score plus the
    // bonus against the transcript phrase's score, both over the span's
    // frames widened by the margin. Never fails.
    CTCMatchResult evaluateCTCMatch(const CTCMatchCandidate& candidate, const Frames& logProbs, double frameDuration,
        float cbw, double marginSeconds) const;

    // The replacement with its first letter raised when the original's first
    // letter is upper case and the replacement's lower case.
    static std::string preserveCapitalization(const std::string& original, const std::string& replacement);

    static std::vector<WordTiming> buildWordTimings(const std::vector<TokenTiming>& tokenTimings);
    // Lower case; letters, marks, digits, "'" and "-" kept; runs of space,
    // tab and line feed become one space; everything else dropped; trimmed.
    static std::string normalizeForSimilarity(const std::string& text);
    static float stringSimilarity(const std::string& first, const std::string& second);
    // The normal forms of every term's text and aliases.
    std::set<std::string> buildVocabularyNormalizedSet() const;
    // The term's text, the aliases of every entry with the same lower-cased
    // text, then its own aliases; normalised, without empties or repeats.
    std::vector<NormalizedForm> buildNormalizedForms(const CustomVocabularyTerm& term) const;
    // The minimum similarity a word must reach against the term: raised for a
    // short word against a much longer term.
    float checkLengthRatioRules(const std::string& normalizedWord, const std::string& vocabTerm,
        float currentSimilarity, float minSimilarity) const;
    // A lone stopword is skipped; a span holding one needs a higher
    // similarity. `currentSimilarity` is the threshold in force so far.
    StopwordVerdict checkStopwordRules(const std::string& normalizedWord, int spanLength,
        const std::vector<std::string>& spanWords, const std::string& vocabTerm, float currentSimilarity) const;
    static const std::unordered_set<std::string>& stopwords();

    // Terms the word, alone or with the following words (nearest first), may
    // stand for, best first: by linear scan, or through `bkTree` when
    // `useBKTree` is set and a tree is present.
    std::vector<CandidateMatch> findCandidateTermsForWord(const std::string& normalizedWord,
        const std::vector<std::string>& adjacentNormalized, float minSimilarity) const;

    AppLogger logger;
    std::shared_ptr<const CtcKeywordSpotter> spotter;
    CustomVocabularyContext vocabulary;
    std::shared_ptr<const CtcTokenizer> ctcTokenizer;
    bool debugMode = false;
    bool useBKTree = false;
    std::shared_ptr<const BKTree> bkTree;
    int bkTreeMaxDistance = 3;
    Config config;

private:
    struct ModifiedWord {
        std::string word;
        double startTime = 0;
        double endTime = 0;
    };
    // One term's normal form, split once per pass.
    struct TermText {
        const CustomVocabularyTerm* term = nullptr;
        ClusteredText normalized;
        int wordCount = 0;
    };
    // The word searched for and the texts made from it and its followers.
    struct WordQuery;
    // The state one pass builds up.
    struct PassState;
    struct TermForms;

    RescoreOutput rescoreWithConstrainedCTCTermCentric(const std::string& transcript,
        const std::vector<TokenTiming>& tokenTimings, const Frames& logProbs, double frameDuration, float cbw,
        double marginSeconds, float minSimilarity) const;
    RescoreOutput rescoreWithConstrainedCTCWordCentric(const std::string& transcript,
        const std::vector<TokenTiming>& tokenTimings, const Frames& logProbs, double frameDuration, float cbw,
        double marginSeconds, float minSimilarity) const;
    RescoreOutput finalizeReplacements(std::vector<PendingReplacement> pendingReplacements,
        std::vector<ModifiedWord>& modifiedWords, std::set<int>& replacedIndices,
        std::vector<RescoringResult>& replacements) const;
    // Finalises what the pass collected, over its words.
    RescoreOutput finalizePass(PassState& pass) const;

    void rescoreTermMultiWord(const CustomVocabularyTerm& term, const TermForms& forms, PassState& pass) const;
    void rescoreTermSingleWord(const CustomVocabularyTerm& term, const TermForms& forms, PassState& pass) const;
    void rescoreWordCandidates(int index, const std::vector<CandidateMatch>& candidates, PassState& pass) const;
    void evaluateAndKeep(CTCMatchCandidate candidate, PassState& pass) const;
    // The pass's words and working state, its header traced; none when there
    // are no words or no frames. `vocabularySize` ends the sizes trace.
    std::optional<PassState> beginPass(const std::string& mode, const std::string& vocabularySize,
        const std::vector<TokenTiming>& tokenTimings, const Frames& logProbs, double frameDuration, float cbw,
        double marginSeconds, float minSimilarity) const;

    std::vector<TermText> normalizedTermTexts() const;
    std::vector<CandidateMatch> findCandidateTermsForWord(
        const WordQuery& query, const std::vector<TermText>& termTexts, float minSimilarity) const;
    void scanTerms(const WordQuery& query, const std::vector<TermText>& termTexts, float minSimilarity,
        std::vector<CandidateMatch>& candidates) const;
    void searchTree(const WordQuery& query, float minSimilarity, std::vector<CandidateMatch>& candidates) const;

    float lengthRatioThreshold(const std::string& normalizedWord, std::size_t wordLength, std::size_t termLength,
        float currentSimilarity, float minSimilarity) const;
    float spanStopwordThreshold(const std::vector<std::string>& spanWords, float threshold) const;
    void debug(const std::string& message) const;
};

} // namespace Murmuro
