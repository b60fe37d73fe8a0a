/*
 * Resolves one word to phoneme tokens the voice accepts, trying the lexicons, stemming, the
 * grapheme-to-phoneme models, the spelled-out number and the letter name in turn, and resolves
 * phonetic overrides. Results pass through filtered, so only tokens in the allowed set come back.
 * A word that ends with none is recorded in `missing`. Lexicon lookups go through lexiconEntry,
 * which retries a non-ASCII key in NFC form. The overload without models fetches the shared ones
 * and delegates.
 */
#include "Murmuro/tts-text/KokoroChunkerResolution.h"

#include "Murmuro/tts-text/PhonemeMapper.h"
#include "Platform/text/NfcNormalized.h"

#include <algorithm>

namespace Murmuro::KokoroChunker {

namespace {

using Tokens = std::vector<std::string>;

// An ASCII string is its own NFC form, so lexiconEntry can skip composing it.
bool isAsciiKey(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char byte) { return static_cast<unsigned char>(byte) < 0x80; });
}

// The model's usable answer for one word: Kokoro symbols filtered, or the
// multilingual IPA mapped; empty when there is none.
Tokens modelTokens(const std::string& word, const PhonemeSet& allowed,
    std::optional<MultilingualG2PLanguage> multilingualLanguage, const WordPhonemeModels& models)
{
    // The English model answers in Kokoro symbols and only needs filtering. Multilingual answers
    // are IPA and go through PhonemeMapper.
    if (!multilingualLanguage) {
        const std::optional<Tokens> answer = models.english(word);
        return answer ? filtered(*answer, allowed) : Tokens {};
    }
    const std::optional<Tokens> answer = models.multilingual(word, *multilingualLanguage);
    return answer ? PhonemeMapper::mapIPA(*answer, allowed) : Tokens {};
}

// Order: the case-sensitive lexicon with the word as written, then with `normalized`, then the
// main lexicon with `normalized`. The main lexicon never sees the raw word.
const Tokens* lexiconHit(const std::string& word, const std::string& normalized, const PhonemeLexicon& lexicon,
    const PhonemeLexicon& caseSensitiveLexicon)
{
    if (const Tokens* entry = lexiconEntry(caseSensitiveLexicon, word))
        return entry;
    if (const Tokens* entry = lexiconEntry(caseSensitiveLexicon, normalized))
        return entry;
    return lexiconEntry(lexicon, normalized);
}

std::optional<Tokens> stemHit(const std::string& normalized, const PhonemeLexicon& lexicon, const PhonemeSet& allowed)
{
    // Stemmers run in the order -s, -ed, -ing, and the first non-empty result wins.
    for (const auto stem : { stemS, stemEd, stemIng })
        if (std::optional<Tokens> tokens = stem(normalized, lexicon, allowed); tokens && !tokens->empty())
            return tokens;
    return std::nullopt;
}

// The number words read one after another, each from the lexicon or the
// model; none as soon as one of them has nothing usable.
Tokens spelledOutPronunciation(const std::string& normalized, const PhonemeLexicon& lexicon, const PhonemeSet& allowed,
    std::optional<MultilingualG2PLanguage> multilingualLanguage, const WordPhonemeModels& models)
{
    const std::optional<Tokens> numberWords = spelledOutTokens(normalized);
    if (!numberWords)
        return {};
    Tokens joined;
    for (const std::string& numberWord : *numberWords) {
        // A lexicon entry with no allowed token gives an empty result and does not fall back to
        // the model, so the whole number fails.
        const Tokens* entry = lexiconEntry(lexicon, numberWord);
        const Tokens tokens
            = entry ? filtered(*entry, allowed) : modelTokens(numberWord, allowed, multilingualLanguage, models);
        if (tokens.empty())
            return {};
        // The space separator is not checked against `allowed` here; resolvePhonemes refilters the
        // answer afterwards.
        if (!joined.empty())
            joined.emplace_back(" ");
        joined.insert(joined.end(), tokens.begin(), tokens.end());
    }
    return joined;
}

// Returns none so that callers can record and return in one statement.
std::optional<Tokens> recordedMissing(const std::string& normalized, std::set<std::string>& missing)
{
    missing.insert(normalized);
    return std::nullopt;
}

} // namespace

// Order and repetitions are kept; an empty allowed set keeps nothing.
std::vector<std::string> filtered(const std::vector<std::string>& tokens, const PhonemeSet& allowed)
{
    std::vector<std::string> kept;
    for (const std::string& token : tokens)
        if (allowed.contains(token))
            kept.push_back(token);
    return kept;
}

const std::vector<std::string>* lexiconEntry(const PhonemeLexicon& lexicon, const std::string& key)
{
    // The exact key is tried first. The composed form is tried only for a non-ASCII key that NFC
    // changes, so a decomposed accented key can find a composed entry.
    if (const auto found = lexicon.find(key); found != lexicon.end())
        return &found->second;
    if (isAsciiKey(key))
        return nullptr;
    const std::string composed = Platform::text::nfcNormalized(key);
    if (composed == key)
        return nullptr;
    const auto found = lexicon.find(composed);
    return found == lexicon.end() ? nullptr : &found->second;
}

std::optional<std::vector<std::string>> resolvePhonemes(const std::string& word, const std::string& normalized,
    const PhonemeLexicon& lexicon, const PhonemeLexicon& caseSensitiveLexicon, const PhonemeSet& allowed,
    std::set<std::string>& missing, std::optional<MultilingualG2PLanguage> multilingualLanguage)
{
    // The shared_ptr keeps the models alive for the whole call.
    const std::shared_ptr<const WordPhonemeModels> models = WordPhonemeModels::shared();
    return resolvePhonemes(
        word, normalized, lexicon, caseSensitiveLexicon, allowed, missing, multilingualLanguage, *models);
}

std::optional<std::vector<std::string>> resolvePhonemes(const std::string& word, const std::string& normalized,
    const PhonemeLexicon& lexicon, const PhonemeLexicon& caseSensitiveLexicon, const PhonemeSet& allowed,
    std::set<std::string>& missing, std::optional<MultilingualG2PLanguage> multilingualLanguage,
    const WordPhonemeModels& models)
{
    std::optional<Tokens> hit;
    if (const Tokens* entry = lexiconHit(word, normalized, lexicon, caseSensitiveLexicon))
        hit = *entry;
    else
        hit = stemHit(normalized, lexicon, allowed);
    if (hit) {
        // A known word whose tokens the voice cannot say is not guessed at.
        Tokens usable = filtered(*hit, allowed);
        if (usable.empty())
            return recordedMissing(normalized, missing);
        return usable;
    }
    // The model is given the normalized word, not the word as written.
    Tokens answer = modelTokens(normalized, allowed, multilingualLanguage, models);
    if (answer.empty())
        answer = spelledOutPronunciation(normalized, lexicon, allowed, multilingualLanguage, models);
    if (answer.empty())
        answer = filtered(letterPronunciation(normalized).value_or(Tokens {}), allowed);
    // This final filter also decides whether the space tokens joining spelled-out number words
    // survive.
    answer = filtered(answer, allowed);
    if (answer.empty())
        return recordedMissing(normalized, missing);
    return answer;
}

std::vector<std::string> resolveOverride(const TtsPhoneticOverride& override, const PhonemeSet& allowed)
{
    // If any token is already allowed, the allowed ones are returned and the rest are dropped,
    // without trying IPA mapping. Example: three tokens with one disallowed give the other two.
    if (Tokens tokens = filtered(override.tokens, allowed); !tokens.empty())
        return tokens;
    if (Tokens mapped = PhonemeMapper::mapIPA(override.tokens, allowed); !mapped.empty())
        return mapped;
    // Scalar tokens are a last resort, tried only when present.
    if (!override.scalarTokens.empty())
        if (Tokens mapped = PhonemeMapper::mapIPA(override.scalarTokens, allowed); !mapped.empty())
            return mapped;
    return {};
}

} // namespace Murmuro::KokoroChunker
