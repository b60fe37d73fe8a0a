/*
 * Holds the text rules of the rescorer. Token timings become word timings, and text becomes the
 * similarity normal form used by every comparison and set lookup: lowercased, with only letters,
 * marks, numbers, apostrophes and hyphens kept and whitespace runs collapsed to one space.
 * Vocabulary terms and aliases are gathered into that form, deduplicated per term with word
 * counts. Threshold rules raise the required similarity for short words and for spans holding
 * stopwords. Changing normalizeForSimilarity shifts every match at once, including the
 * vocabulary-form sets the scans check against.
 */
#include "Murmuro/vocabulary/VocabularyRescorer.h"

#include "Murmuro/vocabulary/ContextBiasingConstants.h"
#include "Murmuro/vocabulary/WordBoundary.h"
#include "Platform/text/FixedDecimal.h"
#include "Platform/text/Graphemes.h"
#include "Platform/text/SplitText.h"
#include "Platform/text/TrimmedText.h"
#include "Platform/text/UnicodeScalars.h"

#include <algorithm>

namespace Murmuro {

namespace {

using Constants = ContextBiasingConstants;

// Spaces and tabs only: a line break inside a token stays part of the word.
std::string trimmedOfSpacesAndTabs(const std::string& word)
{
    // Example: "  ab\t" gives "ab"; a word of only spaces and tabs gives an empty string.
    const std::size_t first = word.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return word.substr(first, word.find_last_not_of(" \t") - first + 1);
}

bool isKeptInSimilarity(char32_t scalar)
{
    // Everything else is dropped during normalization: "Don't!" becomes "don't".
    return Platform::text::isLetterOrMark(scalar) || Platform::text::isNumber(scalar) || scalar == U'\''
        || scalar == U'-';
}

} // namespace

std::vector<VocabularyRescorer::WordTiming> VocabularyRescorer::buildWordTimings(
    const std::vector<TokenTiming>& tokenTimings)
{
    std::vector<WordTiming> words;
    WordTiming current;
    // Words that are empty after trimming are not emitted, so the output never holds an empty
    // word.
    const auto finish = [&] {
        if (!current.word.empty()) {
            current.word = trimmedOfSpacesAndTabs(current.word);
            if (!current.word.empty()) {
                words.push_back(current);
            }
        }
    };
    for (const TokenTiming& timing : tokenTimings) {
        // Blank and pad tokens neither extend the current word nor end it.
        if (timing.token.empty() || timing.token == "<blank>" || timing.token == "<pad>") {
            continue;
        }
        // A boundary token closes the current word and starts a new one with its prefix stripped.
        // If nothing is left after stripping, the next plain token starts a fresh word with its
        // own start time, through the last branch.
        if (isWordBoundary(timing.token)) {
            finish();
            current = { stripWordBoundaryPrefix(timing.token), timing.startTime, timing.endTime };
        } else if (!current.word.empty()) {
            // Continuation pieces are appended with no space and stretch the word's end time.
            current.word += timing.token;
            current.endTime = timing.endTime;
        } else {
            current = { timing.token, timing.startTime, timing.endTime };
        }
    }
    finish();
    return words;
}

std::string VocabularyRescorer::normalizeForSimilarity(const std::string& text)
{
    std::string normalized;
    // Starting as if after a space drops leading whitespace. Dropped punctuation does not count as
    // a space: "a.b" gives "ab", and "a  ,b" gives "a b".
    bool afterSpace = true;
    for (const char32_t scalar : Platform::text::unicodeScalars(Platform::text::lowercased(text))) {
        if (isKeptInSimilarity(scalar)) {
            Platform::text::appendUtf8(normalized, scalar);
            afterSpace = false;
        } else if (scalar == U' ' || scalar == U'\t' || scalar == U'\n') {
            if (!afterSpace && !normalized.empty()) {
                normalized += ' ';
            }
            afterSpace = true;
        }
    }
    // Removes the single space a trailing whitespace run may leave.
    return std::string(Platform::text::trimmed(normalized, Platform::text::TrimmedSet::whitespacesAndNewlines));
}

float VocabularyRescorer::stringSimilarity(const std::string& first, const std::string& second)
{
    // Only lowercases, with no punctuation stripping or whitespace collapsing.
    return ClusteredText::similarity(
        ClusteredText(Platform::text::lowercased(first)), ClusteredText(Platform::text::lowercased(second)));
}

std::set<std::string> VocabularyRescorer::buildVocabularyNormalizedSet() const
{
    std::set<std::string> forms;
    const auto add = [&](const std::string& text) {
        std::string normalized = normalizeForSimilarity(text);
        // Terms or aliases that normalize to nothing are not added.
        if (!normalized.empty()) {
            forms.insert(std::move(normalized));
        }
    };
    for (const CustomVocabularyTerm& term : vocabulary.terms) {
        add(term.text);
        for (const std::string& alias : term.aliases.value_or(std::vector<std::string> {})) {
            add(alias);
        }
    }
    return forms;
}

std::vector<VocabularyRescorer::NormalizedForm> VocabularyRescorer::buildNormalizedForms(
    const CustomVocabularyTerm& term) const
{
    std::vector<std::string> written { term.text };
    const auto addAliases = [&](const CustomVocabularyTerm& entry) {
        if (entry.aliases) {
            written.insert(written.end(), entry.aliases->begin(), entry.aliases->end());
        }
    };
    // Aliases of every term with the same lowercased text are merged in, so duplicate entries
    // share forms; repeats are removed below.
    for (const CustomVocabularyTerm& entry : vocabulary.terms) {
        if (entry.textLowercased == term.textLowercased) {
            addAliases(entry);
        }
    }
    addAliases(term);

    std::vector<NormalizedForm> forms;
    for (const std::string& text : written) {
        std::string normalized = normalizeForSimilarity(text);
        const bool seen = std::any_of(
            forms.begin(), forms.end(), [&](const NormalizedForm& form) { return form.normalized == normalized; });
        if (!normalized.empty() && !seen) {
            // The word count comes from splitting on single spaces, which the normal form
            // guarantees between words.
            const auto wordCount = static_cast<int>(Platform::text::splitOmittingEmpty(normalized, ' ').size());
            forms.push_back({ std::move(normalized), wordCount });
        }
    }
    return forms;
}

float VocabularyRescorer::checkLengthRatioRules(
    const std::string& normalizedWord, const std::string& vocabTerm, float currentSimilarity, float minSimilarity) const
{
    return lengthRatioThreshold(normalizedWord, Platform::text::graphemeClusters(normalizedWord).size(),
        Platform::text::graphemeClusters(vocabTerm).size(), currentSimilarity, minSimilarity);
}

float VocabularyRescorer::lengthRatioThreshold(const std::string& normalizedWord, std::size_t wordLength,
    std::size_t termLength, float currentSimilarity, float minSimilarity) const
{
    // An empty term has no ratio, and the rule does not apply.
    if (termLength == 0) {
        return minSimilarity;
    }
    const float ratio = static_cast<float>(wordLength) / static_cast<float>(termLength);
    // The threshold rises only when the word is both short in absolute terms and short relative to
    // the term; for example, a 2-character word against an 8-character term gives a ratio of 0.25.
    if (ratio >= Constants::lengthRatioThreshold || wordLength > Constants::shortWordMaxLength) {
        return minSimilarity;
    }
    const float raised = std::max(minSimilarity, Constants::shortWordSimilarity);
    // Only traced when the similarity would have passed without the raise.
    if (debugMode && currentSimilarity >= minSimilarity) {
        debug("    [LENGTH] '" + normalizedWord + "' too short (ratio=" + Platform::text::fixedDecimal(ratio, 2)
            + "), raising threshold to " + Platform::text::fixedDecimal(raised, 2));
    }
    return raised;
}

VocabularyRescorer::StopwordVerdict VocabularyRescorer::checkStopwordRules(const std::string& normalizedWord,
    int spanLength, const std::vector<std::string>& spanWords, const std::string& vocabTerm,
    float currentSimilarity) const
{
    // A lone stopword is refused outright with its threshold unchanged, while a span is never
    // refused here and at most gets a higher threshold.
    if (spanLength <= 1) {
        if (!stopwords().contains(normalizedWord)) {
            return { false, currentSimilarity };
        }
        debug("    [STOPWORD] '" + normalizedWord + "' is a stopword, skipping replacement with '" + vocabTerm + "'");
        return { true, currentSimilarity };
    }
    return { false, spanStopwordThreshold(spanWords, currentSimilarity) };
}

float VocabularyRescorer::spanStopwordThreshold(const std::vector<std::string>& spanWords, float threshold) const
{
    // Matching is exact against the lowercase list, so it expects words already in normal form.
    const bool holdsStopword = std::any_of(
        spanWords.begin(), spanWords.end(), [](const std::string& word) { return stopwords().contains(word); });
    if (!holdsStopword) {
        return threshold;
    }
    const float raised = std::max(threshold, Constants::stopwordSpanSimilarity);
    debug("    [STOPWORD] span '" + Platform::text::joined(spanWords, " ")
        + "' contains stopword, raising threshold to " + Platform::text::fixedDecimal(raised, 2));
    return raised;
}

const std::unordered_set<std::string>& VocabularyRescorer::stopwords()
{
    // The static local is built once on first use; C++ guarantees that initialization runs once
    // even under concurrent calls.
    static const std::unordered_set<std::string> words { "a", "an", "the", "some", "any", "no", "every", "each", "all",
        "and", "or", "but", "so", "if", "then", "than", "as", "in", "on", "at", "to", "for", "of", "with", "by", "from",
        "up", "down", "out", "about", "into", "over", "after", "before", "between", "under", "is", "are", "was", "were",
        "be", "been", "being", "am", "have", "has", "had", "do", "does", "did", "will", "would", "can", "could", "go",
        "goes", "went", "come", "comes", "came", "get", "got", "take", "took", "make", "made", "say", "said", "see",
        "saw", "know", "knew", "think", "thought", "i", "you", "he", "she", "it", "we", "they", "me", "him", "her",
        "us", "them", "my", "your", "his", "its", "our", "their", "this", "that", "these", "those", "who", "what",
        "which", "where", "when", "how", "why", "just", "also", "only", "even", "still", "now", "here", "there", "very",
        "well", "back", "way", "own", "new", "old", "good", "great", "first", "last" };
    return words;
}

} // namespace Murmuro
