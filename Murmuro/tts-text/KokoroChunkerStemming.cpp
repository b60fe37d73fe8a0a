/*
 * Derives pronunciations for words ending in -s, -ed or -ing from the lexicon entry of their stem.
 * Each public stemmer checks the length and suffix in grapheme clusters. A private finder then
 * tries candidate stems in a fixed order, and inflected filters the stem's tokens to the allowed
 * set. An append function adds the suffix sound chosen by the stem's last token. Before -ed and
 * -ing, a final t after one of the listed vowel symbols or ɹ becomes a flap.
 */
#include "Murmuro/tts-text/KokoroChunkerResolution.h"

#include "Platform/text/Graphemes.h"

#include <string_view>
#include <unordered_set>

namespace Murmuro::KokoroChunker {

namespace {

using Tokens = std::vector<std::string>;

// A word as characters, so that counts and suffixes are in characters.
class StemmedWord {
public:
    // Splitting into grapheme clusters keeps an accented letter as one character for counts and
    // cuts.
    explicit StemmedWord(const std::string& word)
        : characters_(Platform::text::graphemeClusters(word))
    {
    }

    std::size_t count() const { return characters_.size(); }

    // `suffix` is ASCII: one byte per character.
    bool endsWith(std::string_view suffix) const
    {
        if (suffix.size() > characters_.size())
            return false;
        const std::size_t start = characters_.size() - suffix.size();
        for (std::size_t index = 0; index < suffix.size(); ++index)
            if (characters_[start + index] != std::string(1, suffix[index]))
                return false;
        return true;
    }

    // Keeps the first count minus `characters` clusters; empty when `characters` is at least the
    // count.
    std::string droppingLast(std::size_t characters) const
    {
        std::string text;
        for (std::size_t index = 0; index + characters < characters_.size(); ++index)
            text += characters_[index];
        return text;
    }

    // fromEnd(0) is the last character; `offset` must be below count(), which isDoubledConsonant
    // checks first.
    const std::string& fromEnd(std::size_t offset) const { return characters_[characters_.size() - 1 - offset]; }

private:
    std::vector<std::string> characters_;
};

// A token of several characters is judged by its first one.
std::string firstCharacterOf(const std::string& token)
{
    const std::vector<std::string> characters = Platform::text::graphemeClusters(token);
    return characters.empty() ? std::string() : characters.front();
}

// Vowel symbols and ɹ: a final t after them is a flap in American English.
bool isUsTau(const std::string& character)
{
    static const std::unordered_set<std::string> usTaus { "A", "I", "O", "W", "Y", "i", "u", "\u00e6", "\u0251",
        "\u0259", "\u025b", "\u026a", "\u0279", "\u028a", "\u028c" };
    return usTaus.contains(character);
}

bool isDoubledConsonant(const StemmedWord& word)
{
    static const std::unordered_set<std::string> doubling { "b", "c", "d", "g", "k", "l", "m", "n", "p", "r", "s", "t",
        "v", "x", "z" };
    return word.count() >= 2 && word.fromEnd(0) == word.fromEnd(1) && doubling.contains(word.fromEnd(0));
}

// The stem's allowed tokens with the suffix, or none when nothing is allowed.
std::optional<Tokens> inflected(const Tokens* stem, const PhonemeSet& allowed, Tokens (*appendSuffix)(const Tokens&))
{
    // A missing stem or a stem with no allowed token gives none, so stemHit moves on to the next
    // stemmer.
    if (stem == nullptr)
        return std::nullopt;
    const Tokens usable = filtered(*stem, allowed);
    if (usable.empty())
        return std::nullopt;
    return appendSuffix(usable);
}

bool endsInEmptyToken(const Tokens& tokens)
{
    return tokens.empty() || tokens.back().empty();
}

Tokens withAppended(Tokens tokens, std::initializer_list<const char*> suffix)
{
    tokens.insert(tokens.end(), suffix.begin(), suffix.end());
    return tokens;
}

// A final t after a flapping vowel becomes the flap before `suffix`.
std::optional<Tokens> flapped(const Tokens& tokens, std::initializer_list<const char*> suffix)
{
    // Needs at least two tokens, the last starting with t and the one before it in the flap set.
    if (tokens.size() < 2 || firstCharacterOf(tokens.back()) != "t"
        || !isUsTau(firstCharacterOf(tokens[tokens.size() - 2])))
        return std::nullopt;
    // The final t is replaced by the flap.
    Tokens stem(tokens.begin(), tokens.end() - 1);
    stem.emplace_back("\u027e");
    return withAppended(std::move(stem), suffix);
}

// A final "ss" is not cut to one s. Then "'s" or "es" is dropped for words of five or more
// characters, but not "ies". Example: "boxes" misses "boxe", then finds "box". For "cities",
// "citie" misses and "ies" becomes y, giving "city".
const Tokens* sStem(const StemmedWord& word, const PhonemeLexicon& lexicon)
{
    if (!word.endsWith("ss"))
        if (const Tokens* stem = lexiconEntry(lexicon, word.droppingLast(1)))
            return stem;
    if (word.endsWith("'s") || (word.count() >= 5 && word.endsWith("es") && !word.endsWith("ies")))
        if (const Tokens* stem = lexiconEntry(lexicon, word.droppingLast(2)))
            return stem;
    if (word.count() >= 5 && word.endsWith("ies"))
        return lexiconEntry(lexicon, word.droppingLast(3) + "y");
    return nullptr;
}

// Drops the d first, so "baked" finds "bake", then the whole "ed", so "walked" finds "walk". A
// word ending in "eed" stops after the first try.
const Tokens* edStem(const StemmedWord& word, const PhonemeLexicon& lexicon)
{
    if (const Tokens* stem = lexiconEntry(lexicon, word.droppingLast(1)))
        return stem;
    if (word.endsWith("eed"))
        return nullptr;
    return lexiconEntry(lexicon, word.droppingLast(2));
}

// Words of six or more characters try the bare root first. Any length tries the root plus e, so
// "making" finds "make". A five-character word tries only that.
const Tokens* ingStem(const StemmedWord& word, const PhonemeLexicon& lexicon)
{
    const std::string root = word.droppingLast(3);
    if (word.count() >= 6)
        if (const Tokens* stem = lexiconEntry(lexicon, root))
            return stem;
    if (const Tokens* stem = lexiconEntry(lexicon, root + "e"))
        return stem;
    if (word.count() < 6)
        return nullptr;
    const StemmedWord rootWord(root);
    // Example: "running" misses "runn" and "runne"; the doubled n then gives "run". "picnicking"
    // ends in "ck" and gives "picnic".
    if (isDoubledConsonant(rootWord) || rootWord.endsWith("ck"))
        return lexiconEntry(lexicon, rootWord.droppingLast(1));
    return nullptr;
}

} // namespace

std::optional<Tokens> stemS(const std::string& word, const PhonemeLexicon& lexicon, const PhonemeSet& allowed)
{
    const StemmedWord stemmed(word);
    // Needs at least three characters ending in s.
    if (stemmed.count() < 3 || !stemmed.endsWith("s"))
        return std::nullopt;
    return inflected(sStem(stemmed, lexicon), allowed, appendSSuffix);
}

std::optional<Tokens> stemEd(const std::string& word, const PhonemeLexicon& lexicon, const PhonemeSet& allowed)
{
    const StemmedWord stemmed(word);
    // Needs at least five characters ending in "ed".
    if (stemmed.count() < 5 || !stemmed.endsWith("ed"))
        return std::nullopt;
    return inflected(edStem(stemmed, lexicon), allowed, appendEdSuffix);
}

std::optional<Tokens> stemIng(const std::string& word, const PhonemeLexicon& lexicon, const PhonemeSet& allowed)
{
    const StemmedWord stemmed(word);
    // Needs at least five characters ending in "ing".
    if (stemmed.count() < 5 || !stemmed.endsWith("ing"))
        return std::nullopt;
    return inflected(ingStem(stemmed, lexicon), allowed, appendIngSuffix);
}

Tokens appendSSuffix(const Tokens& tokens)
{
    if (endsInEmptyToken(tokens))
        return tokens;
    static const std::unordered_set<std::string> voiceless { "p", "t", "k", "f", "\u03b8" };
    static const std::unordered_set<std::string> sibilants { "s", "z", "\u0283", "\u0292", "\u02a7", "\u02a4" };
    const std::string last = firstCharacterOf(tokens.back());
    // Example: a stem ending in t or k takes s. A sibilant ending takes two tokens, and any other
    // ending takes z.
    if (voiceless.contains(last))
        return withAppended(tokens, { "s" });
    if (sibilants.contains(last))
        return withAppended(tokens, { "\u1d7b", "z" });
    return withAppended(tokens, { "z" });
}

Tokens appendEdSuffix(const Tokens& tokens)
{
    if (endsInEmptyToken(tokens))
        return tokens;
    static const std::unordered_set<std::string> voiceless { "p", "k", "f", "\u03b8", "\u0283", "s", "\u02a7" };
    const std::string last = firstCharacterOf(tokens.back());
    // A voiceless ending takes t, and a final d takes two tokens. A final t tries the flap before
    // falling back to the same two tokens; any other ending takes d.
    if (voiceless.contains(last))
        return withAppended(tokens, { "t" });
    if (last == "d")
        return withAppended(tokens, { "\u1d7b", "d" });
    if (last != "t")
        return withAppended(tokens, { "d" });
    if (auto flap = flapped(tokens, { "\u1d7b", "d" }))
        return std::move(*flap);
    return withAppended(tokens, { "\u1d7b", "d" });
}

Tokens appendIngSuffix(const Tokens& tokens)
{
    if (endsInEmptyToken(tokens))
        return tokens;
    // A final t after a flap-set token becomes the flap; otherwise the two suffix tokens are
    // simply appended.
    if (auto flap = flapped(tokens, { "\u026a", "\u014b" }))
        return std::move(*flap);
    return withAppended(tokens, { "\u026a", "\u014b" });
}

} // namespace Murmuro::KokoroChunker
