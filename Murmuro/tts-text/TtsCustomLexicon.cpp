/*
 * Builds the lexicon's three lookup maps and answers lookups through them. The constructor first
 * folds every key to NFC into entries_. It then groups those keys twice, once by lower-cased NFC
 * form and once by lookup-normalised form, and keeps one preferred entry per group. phonemes tries
 * the exact, lower-cased and normalised maps in that order. merged rebuilds a whole lexicon from
 * the combined entries so that all three maps agree.
 */
#include "Murmuro/tts-text/TtsCustomLexicon.h"

#include "Platform/text/Graphemes.h"
#include "Platform/text/NfcNormalized.h"
#include "Platform/text/UnicodeScalars.h"

#include <unordered_set>

namespace Murmuro {

namespace {

// One source entry competing for a key of a derived map.
struct Candidate {
    std::string key;
    // Points at the phoneme list stored in entries_; the groups are built only after entries_ is
    // complete and do not outlive the constructor.
    const std::vector<std::string>* phonemes = nullptr;
    // True when the source key already equals the group key, e.g. "nasa" in group "nasa", while
    // "NASA" is not.
    bool isCanonical = false;
};

using CandidateGroups = std::unordered_map<std::string, std::vector<Candidate>>;

std::string lexiconLowercased(const std::string& word)
{
    return Platform::text::nfcNormalized(Platform::text::lowercased(word));
}

// Canonical spellings win over variants; among equals the first in code-point
// order, so the result never depends on the order entries were visited.
const Candidate& preferredCandidate(const std::vector<Candidate>& group)
{
    const Candidate* best = nullptr;
    for (const Candidate& candidate : group) {
        // Byte order of UTF-8 is code-point order, so among two variants "NASA" beats "Nasa" ('A'
        // is 0x41, 'a' is 0x61).
        if (best == nullptr || (candidate.isCanonical && !best->isCanonical)
            || (candidate.isCanonical == best->isCanonical && candidate.key < best->key))
            best = &candidate;
    }
    // Every group got at least one push_back before it existed, so best is never null here.
    return *best;
}

TtsCustomLexicon::Entries preferredEntries(const CandidateGroups& groups)
{
    TtsCustomLexicon::Entries derived;
    for (const auto& [key, group] : groups)
        derived.emplace(key, *preferredCandidate(group).phonemes);
    return derived;
}

bool isLookupApostrophe(const std::string& character)
{
    // Compared as whole grapheme clusters; a cluster carrying an extra mark is not an apostrophe
    // and goes through the scalar filter instead.
    static const std::unordered_set<std::string> apostrophes { "\u0027", "\u2019", "\u02BC", "\u201B", "\u2035",
        "\u2032" };
    return apostrophes.contains(character);
}

bool isKeptLookupScalar(char32_t scalar)
{
    // Hyphens, periods and other punctuation fall away: "Rock-’n’-Roll" becomes "rock'n'roll".
    return scalar == U'\'' || Platform::text::isLetterOrMark(scalar) || Platform::text::isDecimalDigit(scalar);
}

} // namespace

TtsCustomLexicon::TtsCustomLexicon(const Entries& entries)
{
    CandidateGroups lowercaseGroups;
    CandidateGroups normalizedGroups;
    for (const auto& [writtenWord, phonemes] : entries) {
        // Canonically equivalent spellings are one word; the composed one wins.
        std::string word = Platform::text::nfcNormalized(writtenWord);
        // A written NFC spelling overwrites whatever a decomposed spelling put there, while a
        // decomposed one only fills a gap, so the composed form wins whichever the map yields
        // first.
        if (word == writtenWord)
            entries_[word] = phonemes;
        else
            entries_.try_emplace(std::move(word), phonemes);
    }
    for (const auto& [word, phonemes] : entries_) {
        const std::string lower = lexiconLowercased(word);
        // "NASA" and "nasa" share group "nasa"; the canonical "nasa" supplies the phonemes.
        lowercaseGroups[lower].push_back({ word, &phonemes, word == lower });
        const std::string normalized = normalizeForLookup(word);
        // A word of only punctuation has an empty form and stays out, so no query can reach it
        // through the normalised map.
        if (!normalized.empty())
            normalizedGroups[normalized].push_back({ word, &phonemes, word == normalized });
    }
    lowercaseEntries_ = preferredEntries(lowercaseGroups);
    normalizedEntries_ = preferredEntries(normalizedGroups);
}

const TtsCustomLexicon& TtsCustomLexicon::empty()
{
    // Built once on first use, with all three maps empty.
    static const TtsCustomLexicon lexicon;
    return lexicon;
}

std::string TtsCustomLexicon::normalizeForLookup(const std::string& word)
{
    std::string normalized;
    // Lower-cased before splitting, so each cluster is either folded whole to U+0027 or filtered
    // scalar by scalar.
    for (const std::string& character : Platform::text::graphemeClusters(Platform::text::lowercased(word))) {
        if (isLookupApostrophe(character)) {
            normalized += '\'';
            continue;
        }
        for (const char32_t scalar : Platform::text::unicodeScalars(character))
            if (isKeptLookupScalar(scalar))
                Platform::text::appendUtf8(normalized, scalar);
    }
    // Put in NFC so the result compares with the keys of normalizedEntries_, which were made the
    // same way.
    return Platform::text::nfcNormalized(normalized);
}

std::optional<std::vector<std::string>> TtsCustomLexicon::phonemes(const std::string& word) const
{
    // The query is also put in NFC, so a decomposed spelling finds a composed key.
    if (const auto exact = entries_.find(Platform::text::nfcNormalized(word)); exact != entries_.end())
        return exact->second;
    if (const auto lower = lowercaseEntries_.find(lexiconLowercased(word)); lower != lowercaseEntries_.end())
        return lower->second;
    const std::string normalized = normalizeForLookup(word);
    // A query such as "--" has no normalised form and gets nothing rather than an empty-key
    // lookup.
    if (normalized.empty())
        return std::nullopt;
    if (const auto found = normalizedEntries_.find(normalized); found != normalizedEntries_.end())
        return found->second;
    return std::nullopt;
}

TtsCustomLexicon TtsCustomLexicon::merged(const TtsCustomLexicon& other) const
{
    Entries entries = entries_;
    // Both key sets are already NFC, so the constructor keeps these words as they are and other's
    // phonemes replace ours on an equal word.
    for (const auto& [word, phonemes] : other.entries_)
        entries[word] = phonemes;
    return TtsCustomLexicon(entries);
}

} // namespace Murmuro
