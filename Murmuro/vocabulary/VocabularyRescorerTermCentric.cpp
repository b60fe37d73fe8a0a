/*
 * Runs the term-centric rescoring pass, scanning the transcript once per vocabulary term. Each
 * term's normalized forms are split into multi-word and single-word lists. Every span of two to
 * four words is compared with the multi-word forms, and every word, alone or run together with the
 * next one or two words, with the single-word forms. Spans that clear the similarity, length and
 * stopword thresholds go to evaluateCTCMatch with the pass's log-probabilities, and accepted ones
 * are queued in the pass. finalizePass then settles overlapping queued spans, shortest first, and
 * rebuilds the text.
 */
#include "Murmuro/vocabulary/VocabularyRescorer.h"

#include "Murmuro/vocabulary/ContextBiasingConstants.h"
#include "Murmuro/vocabulary/VocabularyRescorerPass.h"
#include "Platform/text/Graphemes.h"
#include "Platform/text/SplitText.h"

#include <algorithm>

namespace Murmuro {

namespace {

using Constants = ContextBiasingConstants;

// A following word this close to the term already reads as the term, so the
// word before it is not part of a split-up spelling.
constexpr float kFollowingWordMatch = 0.9f;
// Compounds of two words need a term of at least this many characters, of
// three words at least the second.
constexpr std::size_t kTwoWordCompoundLength = 4;
constexpr std::size_t kThreeWordCompoundLength = 8;
// Multi-word scans never look at spans longer than four words.
constexpr int kLongestSpan = 4;

// The highest similarity of the text with any form, starting from `best`.
// Forms whose lengths keep them below `floor` or from beating `best` are not
// compared: a similarity under the floor can never let a candidate through,
// and the largest one decides the span alone.
float bestSimilarity(const ClusteredText& text, const std::vector<ClusteredText>& forms, float floor, float best = 0)
{
    // Example with floor 0.7 and best 0.8: a form whose bound is 0.75 is skipped unscored, while
    // one with bound 0.9 is scored and may raise best.
    for (const ClusteredText& form : forms) {
        const float bound = ClusteredText::similarityBound(text, form);
        if (bound < floor || bound <= best) {
            continue;
        }
        best = std::max(best, ClusteredText::similarity(text, form));
    }
    return best;
}

// The cheap bound is tested first, so the full similarity runs only for forms that could still
// reach the target.
bool anyReaches(const ClusteredText& text, const std::vector<ClusteredText>& forms, float similarity)
{
    return std::any_of(forms.begin(), forms.end(), [&](const ClusteredText& form) {
        return ClusteredText::similarityBound(text, form) >= similarity
            && ClusteredText::similarity(text, form) >= similarity;
    });
}

} // namespace

VocabularyRescorer::RescoreOutput VocabularyRescorer::rescoreWithConstrainedCTCTermCentric(
    const std::string& transcript, const std::vector<TokenTiming>& tokenTimings, const Frames& logProbs,
    double frameDuration, float cbw, double marginSeconds, float minSimilarity) const
{
    // With no pass started, the transcript comes back unchanged, with no replacements and the
    // changed flag false.
    auto started
        = beginPass("Term-Centric", "", tokenTimings, logProbs, frameDuration, cbw, marginSeconds, minSimilarity);
    if (!started) {
        return { transcript, {}, false };
    }
    PassState& pass = *started;

    for (const CustomVocabularyTerm& term : vocabulary.terms) {
        // Length counts grapheme clusters. A negative minTermLength is clamped to 0, so it skips
        // nothing; with a minimum of 3, a two-character term is skipped.
        const std::size_t textLength = Platform::text::graphemeClusters(term.text).size();
        if (textLength < static_cast<std::size_t>(std::max<std::int64_t>(vocabulary.minTermLength, 0))) {
            debug("  Skipping '" + term.text + "': too short (" + std::to_string(textLength) + " < "
                + std::to_string(vocabulary.minTermLength) + " chars)");
            continue;
        }
        auto tokenIds = PassState::tokenIdsOf(term);
        const auto normalizedForms = buildNormalizedForms(term);
        // Terms with no usable token ids, or whose every form normalizes to empty, are dropped
        // without a debug trace.
        if (!tokenIds || normalizedForms.empty()) {
            continue;
        }
        // Positional initialization: tokenIds, textLength, normalizedTerm, formSet,
        // multiWordForms, fewestWords, mostWords, singleWordForms.
        TermForms forms { std::move(*tokenIds), textLength, normalizeForSimilarity(term.text), {}, {}, 0, 0, {} };
        for (const NormalizedForm& form : normalizedForms) {
            forms.formSet.insert(form.normalized);
            if (form.wordCount >= 2) {
                // The first multi-word form seeds fewestWords; starting the minimum from the
                // initial 0 would pin it at 0.
                forms.fewestWords
                    = forms.multiWordForms.empty() ? form.wordCount : std::min(forms.fewestWords, form.wordCount);
                forms.mostWords = std::max(forms.mostWords, form.wordCount);
                forms.multiWordForms.emplace_back(form.normalized);
            } else {
                forms.singleWordForms.emplace_back(form.normalized);
            }
        }
        if (!forms.multiWordForms.empty()) {
            // Only forms of five or more words make the range empty; the term
            // is then left out altogether.
            if (std::max(forms.fewestWords, 2) > std::min(forms.mostWords + 1, kLongestSpan)) {
                continue;
            }
            // Both scans may run for one term, so a term can queue both span and single-word
            // candidates; finalizeReplacements settles any overlap.
            rescoreTermMultiWord(term, forms, pass);
        }
        if (!forms.singleWordForms.empty()) {
            rescoreTermSingleWord(term, forms, pass);
        }
    }

    return finalizePass(pass);
}

void VocabularyRescorer::rescoreTermMultiWord(
    const CustomVocabularyTerm& term, const TermForms& forms, PassState& pass) const
{
    // Spans reach one word past the longest form, so a spelling split into one extra word is still
    // caught: forms of 2 and 3 words give lengths 2 to 4.
    const int minSpan = std::max(forms.fewestWords, 2);
    const int maxSpan = std::min({ forms.mostWords + 1, kLongestSpan, pass.wordCount() });
    // A span needs at least 0.55 even when the caller's minimum is lower.
    const float threshold = std::max(pass.minSimilarity, PassState::spanSimilarityFloor);
    for (int length = minSpan; length <= maxSpan; ++length) {
        for (int start = 0; start + length <= pass.wordCount(); ++start) {
            const ClusteredText& normalizedSpan = pass.normalizedSpan(start, length);
            if (normalizedSpan.empty()) {
                continue;
            }
            // Scored before the skips below; comparisonFloor is 0 in debug mode, so every form is
            // then compared exactly.
            const float best = bestSimilarity(normalizedSpan, forms.multiWordForms, pass.comparisonFloor());
            // The span already reads as the term, so there is nothing to replace.
            if (normalizedSpan.text == forms.normalizedTerm) {
                continue;
            }
            // A span that is some other term's form is left alone, so one term never overwrites
            // another.
            if (pass.vocabularyForms.contains(normalizedSpan.text) && !forms.formSet.contains(normalizedSpan.text)) {
                debug("  [MULTI] Skipping '" + term.text + "': phrase '" + pass.phrase(start, length)
                    + "' matches another vocab term");
                continue;
            }
            // Written negated, so a NaN similarity also counts as a miss.
            if (!(best >= threshold)) {
                continue;
            }
            evaluateAndKeep(pass.candidate(start, length, term.text, forms.tokenIds, best), pass);
        }
    }
}

void VocabularyRescorer::rescoreTermSingleWord(
    const CustomVocabularyTerm& term, const TermForms& forms, PassState& pass) const
{
    const auto& singles = forms.singleWordForms;
    for (int index = 0; index < pass.wordCount(); ++index) {
        const ClusteredText& word = pass.normalizedWords[static_cast<std::size_t>(index)];
        if (word.empty() || word.text == forms.normalizedTerm) {
            continue;
        }
        if (pass.vocabularyForms.contains(word.text) && !forms.formSet.contains(word.text)) {
            debug("  Skipping '" + term.text + "': word '" + pass.words[static_cast<std::size_t>(index)].word
                + "' matches another vocab term");
            continue;
        }
        float best = bestSimilarity(word, singles, pass.comparisonFloor());
        int length = 1;
        // Gives the normal form at index + offset, or null when it is past the end or empty, so
        // compounds never run over a missing word.
        const auto following = [&](int offset) -> const ClusteredText* {
            const int at = index + offset;
            const ClusteredText* text
                = at < pass.wordCount() ? &pass.normalizedWords[static_cast<std::size_t>(at)] : nullptr;
            return text && !text->empty() ? text : nullptr;
        };
        const ClusteredText* next1 = following(1);
        const ClusteredText* next2 = following(2);
        // The current best is passed as the starting value, so forms that cannot beat it are not
        // scored. Only a strictly higher result lengthens the span, and because two words are
        // tried first, a three-word compound must beat the two-word one.
        const auto tryCompound = [&](int followers) {
            const float similarity
                = bestSimilarity(pass.compound(index, followers), singles, pass.comparisonFloor(), best);
            if (similarity > best) {
                best = similarity;
                length = followers + 1;
            }
        };
        // Two-word compounds need a term of at least four characters and a next word that does not
        // already read as the term.
        if (next1 && forms.textLength >= kTwoWordCompoundLength && !anyReaches(*next1, singles, kFollowingWordMatch)) {
            tryCompound(1);
        }
        // Three-word compounds need at least eight characters, and neither following word may read
        // as the term by itself.
        if (next1 && next2 && forms.textLength >= kThreeWordCompoundLength
            && !anyReaches(*next1, singles, kFollowingWordMatch) && !anyReaches(*next2, singles, kFollowingWordMatch)) {
            tryCompound(2);
        }

        float threshold = pass.minSimilarity;
        // A lone word may face a raised threshold from the length-ratio rule and is dropped
        // outright if it is a stopword; compounds instead start from at least 0.55 and are raised
        // when any joined word is a stopword.
        if (length == 1) {
            threshold = lengthRatioThreshold(word.text, word.length(), forms.textLength, best, pass.minSimilarity);
            if (checkStopwordRules(word.text, 1, {}, term.text, threshold).shouldSkip) {
                continue;
            }
        } else {
            threshold = spanStopwordThreshold(
                pass.normalizedSpanWords(index, length), std::max(pass.minSimilarity, PassState::spanSimilarityFloor));
        }
        if (!(best >= threshold)) {
            continue;
        }
        evaluateAndKeep(pass.candidate(index, length, term.text, forms.tokenIds, best), pass);
    }
}

void VocabularyRescorer::evaluateAndKeep(CTCMatchCandidate candidate, PassState& pass) const
{
    // The acoustic check decides; candidates whose result has shouldReplace false are discarded
    // here.
    CTCMatchResult result
        = evaluateCTCMatch(candidate, pass.logProbs, pass.frameDuration, pass.cbw, pass.marginSeconds);
    if (result.shouldReplace) {
        // Copied before the candidate is moved into the queued entry.
        const float similarity = candidate.similarity;
        pass.pendingReplacements.push_back({ std::move(candidate), std::move(result), similarity });
    }
}

VocabularyRescorer::RescoreOutput VocabularyRescorer::finalizePass(PassState& pass) const
{
    std::vector<ModifiedWord> modifiedWords;
    // Starts from the words as written; the two empty collections are filled in by
    // finalizeReplacements.
    for (const WordTiming& word : pass.words) {
        modifiedWords.push_back({ word.word, word.startTime, word.endTime });
    }
    std::set<int> replacedIndices;
    std::vector<RescoringResult> replacements;
    return finalizeReplacements(std::move(pass.pendingReplacements), modifiedWords, replacedIndices, replacements);
}

VocabularyRescorer::RescoreOutput VocabularyRescorer::finalizeReplacements(
    std::vector<PendingReplacement> pendingReplacements, std::vector<ModifiedWord>& modifiedWords,
    std::set<int>& replacedIndices, std::vector<RescoringResult>& replacements) const
{
    // Shorter spans first, so a long span never wins over a short one; then
    // the closer spelling; complete ties keep the order the pass found them.
    std::stable_sort(pendingReplacements.begin(), pendingReplacements.end(),
        [](const PendingReplacement& a, const PendingReplacement& b) {
            // Example: a one-word candidate at 0.7 sorts ahead of a two-word one at 0.95, and of
            // two one-word candidates, the one at 0.9 comes before the one at 0.8.
            if (a.candidate.spanLength != b.candidate.spanLength) {
                return a.candidate.spanLength < b.candidate.spanLength;
            }
            return a.similarity > b.similarity;
        });
    // A candidate is taken only if it has indices, all of them in range and none claimed yet; one
    // overlapping an earlier winner is dropped whole, not trimmed.
    const auto claimable = [&](const std::vector<int>& indices) {
        return !indices.empty() && std::none_of(indices.begin(), indices.end(), [&](int index) {
            return index < 0 || static_cast<std::size_t>(index) >= modifiedWords.size()
                || replacedIndices.contains(index);
        });
    };
    for (const PendingReplacement& pending : pendingReplacements) {
        const auto& indices = pending.candidate.spanIndices;
        if (!claimable(indices)) {
            continue;
        }
        // The first index carries the replacement and the rest are blanked: span {3, 4} "data
        // base" leaves word 3 as the term and word 4 empty.
        for (const int index : indices) {
            modifiedWords[static_cast<std::size_t>(index)].word
                = index == indices.front() ? pending.result.replacement : std::string();
            replacedIndices.insert(index);
        }
        // The fifth field is always true for a claimed replacement.
        replacements.push_back({ pending.candidate.originalPhrase, pending.result.originalScore,
            pending.result.replacement, pending.result.boostedVocabScore, true, pending.result.reason });
    }

    // Blanked words vanish from the joined text, so a span collapses to its single replacement.
    std::vector<std::string> kept;
    for (const ModifiedWord& word : modifiedWords) {
        if (!word.word.empty()) {
            kept.push_back(word.word);
        }
    }
    // The changed flag is true exactly when at least one replacement was claimed.
    RescoreOutput output { Platform::text::joined(kept, " "), replacements, !replacements.empty() };
    debug("Final: " + output.text);
    debug("Replacements: " + std::to_string(replacements.size()));
    debug("===========================================");
    return output;
}

} // namespace Murmuro
