/*
 * Finds vocabulary terms that resemble each transcript word and feeds them into a rescoring pass.
 * rescoreWithConstrainedCTCWordCentric opens a pass and, for every non-empty word, builds a
 * WordQuery from up to three following words. findCandidateTermsForWord then matches the word
 * alone, the word run together with its neighbours, and the word spaced with them. Matches come
 * from a BK-tree search when useBKTree is set and a tree exists, otherwise from a linear scan over
 * term texts normalized once per pass, and are sorted best first. rescoreWordCandidates filters
 * each match before evaluateAndKeep, and finalizePass builds the output.
 */
#include "Murmuro/vocabulary/VocabularyRescorer.h"

#include "Murmuro/vocabulary/VocabularyRescorerPass.h"
#include "Platform/text/FixedDecimal.h"
#include "Platform/text/Graphemes.h"
#include "Platform/text/SplitText.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Murmuro {

namespace {

// A three-word join shorter than this is never searched; "a"+"b"+"c" gives 3 and is dropped.
constexpr std::size_t kShortestThreeWordJoin = 6;
// At most three following words extend the spaced spans, so spans cover two to four words.
constexpr std::size_t kMostAdjacentWords = 3;
constexpr std::size_t kCandidatesTraced = 5;

// Joined texts are compared at the square root of their length ratio to the
// term, so a join much longer or shorter than the term counts for less.
float lengthScale(std::size_t first, std::size_t second)
{
    // For a 10-character join against a 5-character term the scale is sqrt(5/10) ≈ 0.71; two empty
    // lengths give 1 instead of dividing by zero.
    const auto [shorter, longer] = std::minmax(first, second);
    return longer == 0 ? 1.0f : std::sqrt(static_cast<float>(shorter) / static_cast<float>(longer));
}

// The integer part of (1 - m) × length, capped; none when the product is
// not a finite number within the integer range, which makes that search
// find nothing.
std::optional<int> searchRadius(float minSimilarity, std::size_t length, int cap)
{
    const float product = (1.0f - minSimilarity) * static_cast<float>(length);
    const float truncated = std::trunc(product);
    // The range check comes before the cast because converting a float outside the int range is
    // undefined; the upper test uses >= since int max rounds up to 2^31 as a float. With m = 0.5
    // and length 7 the product 3.5 truncates to 3; a minimum above 1 gives a negative product that
    // passes through and stays below the cap.
    if (!std::isfinite(truncated) || truncated < static_cast<float>(std::numeric_limits<int>::min())
        || truncated >= static_cast<float>(std::numeric_limits<int>::max())) {
        return std::nullopt;
    }
    return std::min(cap, static_cast<int>(truncated));
}

} // namespace

// The texts one transcript word is searched by; the tree search and the linear scan both read the
// same query.
struct VocabularyRescorer::WordQuery {
    ClusteredText word;
    // The word run together with the first following word, and with the
    // first two when that makes at least six characters.
    std::optional<ClusteredText> joinedTwo;
    std::optional<ClusteredText> joinedThree;
    // The word and the next 1, 2, 3 following words, spaced.
    std::vector<ClusteredText> spans;

    WordQuery(const std::string& normalizedWord, const std::vector<std::string>& adjacent)
        : word(normalizedWord)
    {
        // An empty first following word leaves both joins absent, since joining it would only
        // repeat the word.
        if (!adjacent.empty() && !adjacent[0].empty()) {
            joinedTwo = ClusteredText(normalizedWord + adjacent[0]);
        }
        if (adjacent.size() >= 2 && !adjacent[0].empty() && !adjacent[1].empty()) {
            ClusteredText joined(normalizedWord + adjacent[0] + adjacent[1]);
            if (joined.length() >= kShortestThreeWordJoin) {
                joinedThree = std::move(joined);
            }
        }
        // Spans, unlike the joins, take empty following words as they are: "night" followed by ""
        // and "light" gives "night " and "night  light", with two spaces.
        std::string span = normalizedWord;
        for (std::size_t n = 0; n < std::min(adjacent.size(), kMostAdjacentWords); ++n) {
            span += " " + adjacent[n];
            spans.emplace_back(span);
        }
    }
};

// An empty word yields nothing; on the scan path the term texts are normalized afresh for this one
// call, while the tree path passes an empty list it never reads.
std::vector<VocabularyRescorer::CandidateMatch> VocabularyRescorer::findCandidateTermsForWord(
    const std::string& normalizedWord, const std::vector<std::string>& adjacentNormalized, float minSimilarity) const
{
    if (normalizedWord.empty()) {
        return {};
    }
    const bool treePath = useBKTree && bkTree;
    return findCandidateTermsForWord(WordQuery(normalizedWord, adjacentNormalized),
        treePath ? std::vector<TermText> {} : normalizedTermTexts(), minSimilarity);
}

// One entry per vocabulary term: a pointer into vocabulary.terms, so the list is only good while
// those terms stay in place, the term normalized for similarity, and its count of non-empty
// space-separated words, which decides in scanTerms whether it is matched as one word or against
// spans.
std::vector<VocabularyRescorer::TermText> VocabularyRescorer::normalizedTermTexts() const
{
    std::vector<TermText> texts;
    texts.reserve(vocabulary.terms.size());
    for (const CustomVocabularyTerm& term : vocabulary.terms) {
        ClusteredText normalized(normalizeForSimilarity(term.text));
        const auto words = static_cast<int>(Platform::text::splitOmittingEmpty(normalized.text, ' ').size());
        texts.push_back({ &term, std::move(normalized), words });
    }
    return texts;
}

std::vector<VocabularyRescorer::CandidateMatch> VocabularyRescorer::findCandidateTermsForWord(
    const WordQuery& query, const std::vector<TermText>& termTexts, float minSimilarity) const
{
    std::vector<CandidateMatch> candidates;
    if (query.word.empty()) {
        return candidates;
    }
    if (useBKTree && bkTree) {
        searchTree(query, minSimilarity, candidates);
    } else {
        scanTerms(query, termTexts, minSimilarity, candidates);
    }
    // Best similarity first; on equal similarity the longer span wins, and stable_sort keeps
    // discovery order for full ties.
    std::stable_sort(candidates.begin(), candidates.end(), [](const CandidateMatch& a, const CandidateMatch& b) {
        if (a.similarity != b.similarity) {
            return a.similarity > b.similarity;
        }
        return a.spanLength > b.spanLength;
    });
    return candidates;
}

// Single-word terms are compared with the word unscaled and with the joins scaled by length ratio,
// as spans 1, 2 and 3; multi-word terms only with the spaced spans, unscaled, spans[n] counting n
// + 2 words. For the word "night" and term "Nightlight" the word alone scores 0.5 and the join
// "nightlight" 1.0.
void VocabularyRescorer::scanTerms(const WordQuery& query, const std::vector<TermText>& termTexts, float minSimilarity,
    std::vector<CandidateMatch>& candidates) const
{
    // Pairs whose lengths alone keep them below the minimum are not compared.
    const auto compare = [&](const TermText& termText, const ClusteredText& text, int spanLength, bool scaled) {
        const ClusteredText& target = termText.normalized;
        const float scale = scaled ? lengthScale(text.length(), target.length()) : 1.0f;
        if (ClusteredText::similarityBound(text, target) * scale < minSimilarity) {
            return;
        }
        // The same scale multiplies the bound and the score, so the pre-check and the final test
        // agree.
        const float similarity = ClusteredText::similarity(text, target) * scale;
        if (similarity >= minSimilarity) {
            candidates.push_back({ *termText.term, similarity, spanLength });
        }
    };
    for (const TermText& termText : termTexts) {
        if (termText.normalized.empty()) {
            continue;
        }
        if (termText.wordCount == 1) {
            compare(termText, query.word, 1, false);
            if (query.joinedTwo) {
                compare(termText, *query.joinedTwo, 2, true);
            }
            if (query.joinedThree) {
                compare(termText, *query.joinedThree, 3, true);
            }
            continue;
        }
        for (std::size_t n = 0; n < query.spans.size(); ++n) {
            compare(termText, query.spans[n], static_cast<int>(n) + 2, false);
        }
    }
}

// Each query searches the tree with a radius from searchRadius, and each hit is rescored against
// its normalized key, only the joins scaled by length ratio. The word, the two-word join and the
// spans take a length of at least 3 for the radius, so at a minimum of 0.5 the word "ab" still
// searches at radius 1 (0.5 × 3 = 1.5, truncated).
void VocabularyRescorer::searchTree(
    const WordQuery& query, float minSimilarity, std::vector<CandidateMatch>& candidates) const
{
    const auto search = [&](const ClusteredText& text, std::optional<int> radius, int spanLength, bool scaledByLength) {
        if (!radius) {
            return;
        }
        for (const BKTree::SearchResult& result : bkTree->search(text.text, *radius)) {
            const ClusteredText key(result.normalizedText);
            float similarity = ClusteredText::similarity(text, key);
            if (scaledByLength) {
                similarity *= lengthScale(text.length(), key.length());
            }
            // The radius only bounds edit distance, so each hit is still checked against the
            // minimum after scaling.
            if (similarity >= minSimilarity) {
                candidates.push_back({ result.term, similarity, spanLength });
            }
        }
    };
    const auto radius = [&](std::size_t length, int cap) { return searchRadius(minSimilarity, length, cap); };
    search(query.word, radius(std::max<std::size_t>(query.word.length(), 3), bkTreeMaxDistance), 1, false);
    if (query.joinedTwo) {
        search(
            *query.joinedTwo, radius(std::max<std::size_t>(query.joinedTwo->length(), 3), bkTreeMaxDistance), 2, true);
    }
    if (query.joinedThree) {
        search(*query.joinedThree, radius(query.joinedThree->length(), bkTreeMaxDistance), 3, true);
    }
    // Spans get one more unit of radius than the other queries.
    const int spanCap
        = bkTreeMaxDistance == std::numeric_limits<int>::max() ? bkTreeMaxDistance : bkTreeMaxDistance + 1;
    for (std::size_t n = 0; n < query.spans.size(); ++n) {
        search(query.spans[n], radius(std::max<std::size_t>(query.spans[n].length(), 3), spanCap),
            static_cast<int>(n) + 2, false);
    }
}

VocabularyRescorer::RescoreOutput VocabularyRescorer::rescoreWithConstrainedCTCWordCentric(
    const std::string& transcript, const std::vector<TokenTiming>& tokenTimings, const Frames& logProbs,
    double frameDuration, float cbw, double marginSeconds, float minSimilarity) const
{
    auto started = beginPass("Word-Centric", ", Vocab: " + std::to_string(vocabulary.terms.size()), tokenTimings,
        logProbs, frameDuration, cbw, marginSeconds, minSimilarity);
    // When beginPass declines, the transcript comes back unchanged, with no changes and false.
    if (!started) {
        return { transcript, {}, false };
    }
    PassState& pass = *started;
    debug(std::string("Mode: ") + (useBKTree ? "BK-tree O(W × log V)" : "Linear scan O(W × V)"));
    const bool treePath = useBKTree && bkTree;
    // On the scan path the terms are normalized once for the whole pass and shared by every word.
    const std::vector<TermText> termTexts = treePath ? std::vector<TermText> {} : normalizedTermTexts();

    for (int index = 0; index < pass.wordCount(); ++index) {
        const ClusteredText& word = pass.normalizedWords[static_cast<std::size_t>(index)];
        if (word.empty()) {
            continue;
        }
        std::vector<std::string> adjacent;
        // Up to three following words, stopping at the first empty one, so no join or span reaches
        // past an empty word.
        for (int next = index + 1; next < std::min(pass.wordCount(), index + 4); ++next) {
            const std::string& following = pass.normalizedWords[static_cast<std::size_t>(next)].text;
            if (following.empty()) {
                break;
            }
            adjacent.push_back(following);
        }
        const auto candidates = findCandidateTermsForWord(WordQuery(word.text, adjacent), termTexts, minSimilarity);
        if (candidates.empty()) {
            continue;
        }
        if (debugMode) {
            std::vector<std::string> listed;
            for (std::size_t n = 0; n < std::min(candidates.size(), kCandidatesTraced); ++n) {
                const CandidateMatch& listedCandidate = candidates[n];
                listed.push_back(listedCandidate.term.text
                    + "(sim=" + Platform::text::fixedDecimal(listedCandidate.similarity, 2)
                    + ", span=" + std::to_string(listedCandidate.spanLength) + ")");
            }
            debug("  '" + pass.words[static_cast<std::size_t>(index)].word + "' -> " + std::to_string(candidates.size())
                + " candidates: " + Platform::text::joined(listed, ", "));
        }
        rescoreWordCandidates(index, candidates, pass);
    }

    return finalizePass(pass);
}

// A candidate is dropped when its term has fewer grapheme clusters than minTermLength (a negative
// minimum counts as 0), has no token ids, or would run past the last word; when the span already
// equals the term's normalized text; or when the span is a vocabulary form not among this term's
// own forms.
void VocabularyRescorer::rescoreWordCandidates(
    int index, const std::vector<CandidateMatch>& candidates, PassState& pass) const
{
    const ClusteredText& word = pass.normalizedWords[static_cast<std::size_t>(index)];
    for (const CandidateMatch& candidate : candidates) {
        const CustomVocabularyTerm& term = candidate.term;
        const std::size_t textLength = Platform::text::graphemeClusters(term.text).size();
        const auto tokenIds = PassState::tokenIdsOf(term);
        const int length = candidate.spanLength;
        const auto shortest = static_cast<std::size_t>(std::max<std::int64_t>(vocabulary.minTermLength, 0));
        if (textLength < shortest || !tokenIds || length < 1 || index + length > pass.wordCount()) {
            continue;
        }
        const std::vector<std::string> spanWords = pass.normalizedSpanWords(index, length);
        // A one-word span uses the word as it is; longer spans join their normalized words with
        // single spaces.
        const std::string normalizedSpan = length == 1 ? word.text : Platform::text::joined(spanWords, " ");
        if (normalizedSpan == normalizeForSimilarity(term.text)) {
            continue;
        }
        if (pass.vocabularyForms.contains(normalizedSpan)) {
            const auto forms = buildNormalizedForms(term);
            const bool ownForm = std::any_of(forms.begin(), forms.end(),
                [&](const NormalizedForm& form) { return form.normalized == normalizedSpan; });
            if (!ownForm) {
                debug("  Skipping '" + term.text + "': phrase '" + pass.phrase(index, length)
                    + "' matches another vocab term");
                continue;
            }
        }
        // Spans of two or more words must reach at least spanSimilarityFloor; a single word's
        // threshold is then adjusted by length ratio and stopword rules, a span's by its
        // stopwords.
        float threshold
            = length > 1 ? std::max(pass.minSimilarity, PassState::spanSimilarityFloor) : pass.minSimilarity;
        if (length == 1) {
            threshold = lengthRatioThreshold(word.text, word.length(), textLength, candidate.similarity, threshold);
            if (checkStopwordRules(word.text, 1, {}, term.text, threshold).shouldSkip) {
                continue;
            }
        } else {
            threshold = spanStopwordThreshold(spanWords, threshold);
        }
        // The negated comparison also rejects a NaN similarity or threshold, which a plain < test
        // would let through.
        if (!(candidate.similarity >= threshold)) {
            continue;
        }
        evaluateAndKeep(pass.candidate(index, length, term.text, *tokenIds, candidate.similarity), pass);
    }
}

} // namespace Murmuro
