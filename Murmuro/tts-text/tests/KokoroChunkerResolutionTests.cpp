/*
 * Tests resolvePhonemes, which looks up a word's Kokoro phoneme tokens through a chain of sources
 * and keeps only the tokens the voice allows. The chain runs through a case-sensitive lexicon, the
 * main lexicon, inflection stems, a word model, spelled-out numbers and letter names. The fake
 * models answer from maps and record every question they get, so each case can check which sources
 * were reached and in what order. Other tests cover, one helper at a time, the stemming suffixes,
 * number spelling and override resolution that the chain relies on, and how `buildChunks` puts
 * overrides and custom lexicons ahead of the chain.
 */
#include "Murmuro/tts-text/KokoroChunkerResolution.h"

#include "Murmuro/tts-text/KokoroChunker.h"
#include "Murmuro/tts-text/TtsCustomLexicon.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace Murmuro::KokoroChunkerResolutionTests {

using namespace KokoroChunker;
using Tokens = std::vector<std::string>;
using Language = MultilingualG2PLanguage;

// Kokoro-like symbols the test voice accepts; "ʒ", "ɹ" and "X" are left out.
const PhonemeSet kAllowed { " ", "a", "b", "d", "e", "f", "i", "k", "l", "m", "n", "o", "p", "r", "s", "t", "u", "v",
    "w", "z", "A", "O", "\u00e6", "\u0251", "\u0254", "\u0259", "\u025b", "\u026a", "\u028c", "\u028a", "\u02a7",
    "\u02a4", "\u014b", "\u03b8", "\u0283", "\u027e", "\u1d7b", "\u0259l", "j", "\u02c8" };

// Models that answer from tables and note every question; a word mapped to
// "throw" makes the model fail.
struct ResolutionFakeModels {
    // Keys are plain words; the English model looks them up exactly as it receives them.
    std::map<std::string, Tokens> englishAnswers;
    // Keys have the form "<charsiuCode>:<word>", for example "spa:hola" for Spanish.
    std::map<std::string, Tokens> multilingualAnswers;
    // Every question to either model is appended here, answered or not, in the order asked.
    std::vector<std::string> questions;

    // Both lambdas capture `this`, so the returned models must not outlive this object; tests that
    // install them as the shared models put the previous ones back before the fixture is torn
    // down.
    WordPhonemeModels models()
    {
        return {
            [this](const std::string& word) { return answer(englishAnswers, word); },
            [this](const std::string& word, Language language) {
                return answer(multilingualAnswers, charsiuCode(language) + ":" + word);
            },
        };
    }

private:
    // The question is recorded before the lookup, so unanswered questions also show up in
    // `questions`.
    std::optional<Tokens> answer(const std::map<std::string, Tokens>& answers, const std::string& question)
    {
        questions.push_back(question);
        const auto found = answers.find(question);
        if (found == answers.end())
            return std::nullopt;
        // A word mapped to the single token "throw" raises instead of returning, which lets tests
        // check that model failures propagate.
        if (found->second == Tokens { "throw" })
            throw std::runtime_error("model failed for " + question);
        return found->second;
    }
};

class ResolutionFixture : public ::testing::Test {
protected:
    std::optional<Tokens> resolve(
        const std::string& word, const std::string& normalized, std::optional<Language> language = std::nullopt)
    {
        // `missing` collects across calls within one test, which is why later assertions list
        // every word that failed so far.
        return resolvePhonemes(word, normalized, lexicon, caseSensitive, kAllowed, missing, language, fakes.models());
    }

    // Each entry's tokens are filtered by `kAllowed` on use. "rouge" contains "ʒ", which is not
    // allowed, so only "r u" survive.
    PhonemeLexicon lexicon {
        { "nasa", { "n", "\u00e6", "s", "\u0259" } },
        { "forty", { "f", "\u0254", "r", "t", "i" } },
        { "two", { "t", "u" } },
        { "thousand", { "\u03b8", "a", "\u028a", "z", "\u0259", "n", "d" } },
        { "rouge", { "r", "u", "\u0292" } },
        { "walk", { "w", "\u0254", "k" } },
        { "caf\u00e9", { "k", "\u00e6", "f", "e" } },
    };
    // This table is asked before `lexicon`, first with the word as written and then with its
    // normalised form, so "NASA" and "Nasa" get different pronunciations.
    PhonemeLexicon caseSensitive {
        { "NASA", { "n", "\u0251", "s", "\u0251" } },
        { "polish", { "p", "\u0251", "l", "\u026a", "\u0283" } },
    };
    std::set<std::string> missing;
    ResolutionFakeModels fakes;
};

TEST_F(ResolutionFixture, TheFirstSourceWithAllowedTokensWins)
{
    // The model answers for "zzyzx" and "x" contain no allowed token, so these words fall through:
    // "x" to its letter name, and "zzyzx" to nothing at all.
    fakes.englishAnswers = {
        { "blorp", { "b", "l", "\u0254", "r", "p" } },
        { "zzyzx", { "\u0292", "X" } },
        { "x", { "X" } },
    };
    const struct {
        const char* what;
        std::string word;
        std::string normalized;
        std::optional<Tokens> expected;
        std::vector<std::string> questions;
    } cases[] = {
        { "case-sensitive lexicon, word as written", "NASA", "nasa", Tokens { "n", "\u0251", "s", "\u0251" }, {} },
        { "case-sensitive lexicon, normalised", "Polish", "polish", Tokens { "p", "\u0251", "l", "\u026a", "\u0283" },
            {} },
        { "main lexicon, normalised", "Nasa", "nasa", Tokens { "n", "\u00e6", "s", "\u0259" }, {} },
        { "lexicon tokens are filtered", "Rouge", "rouge", Tokens { "r", "u" }, {} },
        { "a decomposed word finds its composed entry", "Cafe\u0301", "cafe\u0301", Tokens { "k", "\u00e6", "f", "e" },
            {} },
        { "stems come before the model", "walks", "walks", Tokens { "w", "\u0254", "k", "s" }, {} },
        { "English model answer, filtered", "Blorp", "blorp", Tokens { "b", "l", "\u0254", "r", "p" }, { "blorp" } },
        { "number spelled out from the lexicon", "42", "42", Tokens { "f", "\u0254", "r", "t", "i", " ", "t", "u" },
            { "42" } },
        { "letter name when the model has nothing usable", "x", "x", Tokens { "\u025b", "k", "s" }, { "x" } },
        { "nothing anywhere", "zzyzx", "zzyzx", std::nullopt, { "zzyzx" } },
    };
    // The questions are cleared for each case, so every case checks only the model calls it
    // caused. An empty list shows that the lexicon or a stem answered before any model was asked.
    for (const auto& c : cases) {
        fakes.questions.clear();
        EXPECT_EQ(resolve(c.word, c.normalized), c.expected) << c.what;
        EXPECT_EQ(fakes.questions, c.questions) << c.what;
    }
    // Only the word that no source could resolve is recorded as missing, in its normalised form.
    EXPECT_EQ(missing, (std::set<std::string> { "zzyzx" }));
}

TEST_F(ResolutionFixture, ALexiconEntryWithoutAllowedTokensEndsTheSearch)
{
    // The lexicon entry has nothing allowed, yet the search stops there: the model, which would
    // answer "z e", is never asked.
    lexicon["zhe"] = { "\u0292", "X" };
    fakes.englishAnswers = { { "zhe", { "z", "e" } } };
    EXPECT_EQ(resolve("zhe", "zhe"), std::nullopt);
    EXPECT_TRUE(fakes.questions.empty());
    EXPECT_EQ(missing, (std::set<std::string> { "zhe" }));
    // The same for the case-sensitive lexicon, even with a usable main entry.
    caseSensitive["Zhu"] = { "X" };
    lexicon["zhu"] = { "z", "u" };
    // An unusable case-sensitive entry ends the search before the usable main entry "zhu" is
    // tried.
    EXPECT_EQ(resolve("Zhu", "zhu"), std::nullopt);
    EXPECT_EQ(missing, (std::set<std::string> { "zhe", "zhu" }));
}

TEST_F(ResolutionFixture, TheMultilingualModelReplacesTheEnglishOneAndItsIpaIsMapped)
{
    // Once a language is given, only the multilingual model is asked; the English answer for
    // "hola" is never used.
    fakes.englishAnswers = { { "hola", { "h", "o" } } };
    fakes.multilingualAnswers = {
        { "spa:hola", { "\u02c8", "o", "l", "a" } },
        { "spa:chau", { "t\u0361", "\u0283", "a", "\u028a" } },
        { "spa:rr", { "\u0279" } },
    };
    EXPECT_EQ(resolve("hola", "hola", Language::spanish), (Tokens { "\u02c8", "o", "l", "a" }));
    // "t͡" and "ʃ" come as two tokens and are merged into the single Kokoro symbol "ʧ".
    EXPECT_EQ(resolve("chau", "chau", Language::spanish), (Tokens { "\u02a7", "a", "\u028a" }));
    // "ɹ" is not in the allowed set; it is mapped to "r" rather than dropped.
    EXPECT_EQ(resolve("rr", "rr", Language::spanish), Tokens { "r" });
    EXPECT_EQ(fakes.questions, (std::vector<std::string> { "spa:hola", "spa:chau", "spa:rr" }));
}

TEST_F(ResolutionFixture, SpelledOutNumbersResolveWordByWord)
{
    // "hundred" gets an answer with no allowed token, which decides the "100" case below.
    fakes.englishAnswers = { { "one", { "w", "\u028c", "n" } }, { "hundred", { "X" } } };
    fakes.multilingualAnswers = { { "fra:two", { "t", "u" } } };
    // "one" from the model, "thousand" from the lexicon.
    EXPECT_EQ(resolve("1000", "1000"),
        (Tokens { "w", "\u028c", "n", " ", "\u03b8", "a", "\u028a", "z", "\u0259", "n", "d" }));
    // "hundred" has nothing usable: the whole number is dropped, and no
    // letter name fits a word of two or more digits.
    EXPECT_EQ(resolve("100", "100"), std::nullopt);
    // "100" is recorded as missing because one of its number words failed, and letter names apply
    // only to single characters.
    EXPECT_EQ(missing, (std::set<std::string> { "100" }));
    // A lexicon number word needs no model; the language's model serves the
    // others.
    fakes.questions.clear();
    // The number words are English even with French chosen: "two" comes from the lexicon, so the
    // model is asked only about "2" itself, and the "fra:two" answer goes unused.
    EXPECT_EQ(resolve("2", "2", Language::french), (Tokens { "t", "u" }));
    EXPECT_EQ(fakes.questions, (std::vector<std::string> { "fra:2" }));
}

TEST_F(ResolutionFixture, ModelErrorsEndTheResolution)
{
    fakes.englishAnswers = { { "kaboom", { "throw" } }, { "seven", { "throw" } } };
    // The exception comes straight out of `resolve`; no later source is tried.
    EXPECT_THROW(resolve("kaboom", "kaboom"), std::runtime_error);
    // The model is asked about "7" and has no answer; the spelled-out "seven" is in no lexicon, so
    // the model is asked again and throws.
    EXPECT_THROW(resolve("7", "7"), std::runtime_error);
    // Neither failing word is recorded as missing, since the throw ends the call before that step.
    EXPECT_TRUE(missing.empty());
}

TEST_F(ResolutionFixture, LetterNamesAreFilteredToo)
{
    PhonemeSet noEpsilon = kAllowed;
    noEpsilon.erase("\u025b");
    // Letter names pass through the same filter, so with "ɛ" removed "x" still yields "k s".
    EXPECT_EQ(resolvePhonemes("x", "x", lexicon, caseSensitive, noEpsilon, missing, std::nullopt, fakes.models()),
        (Tokens { "k", "s" }));
    // "əl" is a single token in the allowed set, so it survives as one token.
    EXPECT_EQ(resolvePhonemes("w", "w", lexicon, caseSensitive, kAllowed, missing, std::nullopt, fakes.models()),
        (Tokens { "d", "\u028c", "b", "\u0259l", "j", "u" }));
    // With an empty allowed set even the letter name is empty, so "h" resolves to nothing and is
    // recorded.
    EXPECT_EQ(
        resolvePhonemes("h", "h", lexicon, caseSensitive, {}, missing, std::nullopt, fakes.models()), std::nullopt);
    EXPECT_EQ(missing, (std::set<std::string> { "h" }));
}

TEST_F(ResolutionFixture, TheSharedOverloadAsksTheProcessWideModels)
{
    // The current shared models are saved so they can be restored; otherwise later tests would
    // keep asking these fakes, which die with this fixture.
    const auto previous = WordPhonemeModels::shared();
    fakes.englishAnswers = { { "blorp", { "b", "l", "o" } } };
    WordPhonemeModels::setShared(std::make_shared<const WordPhonemeModels>(fakes.models()));
    // This overload takes no models argument and gets its answers from the shared "blorp" fake.
    const auto resolved = resolvePhonemes("blorp", "blorp", lexicon, caseSensitive, kAllowed, missing, std::nullopt);
    WordPhonemeModels::setShared(previous);
    EXPECT_EQ(resolved, (Tokens { "b", "l", "o" }));
}

TEST_F(ResolutionFixture, ChunkBuildingAsksOverrideThenCustomLexiconThenTheCascade)
{
    // Some entries are reachable only through the cascade, and "beta" is given different tokens in
    // each lexicon, so the output shows which source answered.
    lexicon["beta"] = { "d" };
    lexicon["gamma"] = { "m" };
    lexicon["seven"] = { "s", "\u025b", "v", "\u0259", "n" };
    caseSensitive["beta"] = { "b" };
    // The custom entry for "beta" has only "X", which is not allowed, so "beta" falls through to
    // the case-sensitive lexicon. An unusable main-lexicon entry, by contrast, ends the search.
    const TtsCustomLexicon custom = TtsCustomLexicon::parse("alpha = a\nbeta = X");
    fakes.englishAnswers = { { "zork", { "z", "o" } } };
    const auto previous = WordPhonemeModels::shared();
    WordPhonemeModels::setShared(std::make_shared<const WordPhonemeModels>(fakes.models()));
    // Only the first "alpha" (word index 0) has an override; the second one reaches the custom
    // lexicon and becomes "a".
    TtsPhoneticOverride firstAlpha;
    firstAlpha.wordIndex = 0;
    firstAlpha.tokens = { "o" };
    firstAlpha.word = "alpha";
    const ResolutionContext context { lexicon, caseSensitive, &custom, kAllowed, 500, std::nullopt };
    std::int64_t wordIndex = 0;
    OverrideProgress progress;
    const std::vector<TextChunk> chunks
        = buildChunks("alpha alpha beta gamma walks zork 7 x", context, wordIndex, { firstAlpha }, progress);
    // The shared models are restored before any assertion, so a failed check does not leave the
    // fakes installed.
    WordPhonemeModels::setShared(previous);
    ASSERT_EQ(chunks.size(), 1u);
    // Override, custom lexicon, case-sensitive lexicon (the custom entry has
    // nothing allowed), main lexicon, stem, model, spelled-out number, letter.
    EXPECT_EQ(chunks[0].phonemes,
        (Tokens { "o", " ", "a", " ", "b", " ", "m", " ", "w", "\u0254", "k", "s", " ", "z", "o", " ", "s", "\u025b",
            "v", "\u0259", "n", " ", "\u025b", "k", "s" }));
}

TEST(ResolutionStemming, InflectionsFollowTheStemsLastSound)
{
    // "s", "bos" and "spe" are included as possible stems, so the null expectations below show
    // that "sing", "boss" and "speed" are still not stemmed from them.
    const PhonemeLexicon lexicon {
        { "walk", { "w", "\u0254", "k" } },
        { "buzz", { "b", "\u028c", "z" } },
        { "bos", { "b", "o" } },
        { "boss", { "b", "\u0254", "s" } },
        { "city", { "s", "\u026a", "t", "i" } },
        { "wait", { "w", "A", "t" } },
        { "run", { "r", "\u028c", "n" } },
        { "panic", { "p", "\u00e6", "n", "\u026a", "k" } },
        { "make", { "m", "A", "k" } },
        { "s", { "s" } },
        { "se", { "s", "e" } },
        { "need", { "n", "i", "d" } },
        { "free", { "f", "r", "i" } },
        { "spe", { "s", "p", "e" } },
        { "cat", { "k", "\u00e6", "t" } },
        { "rest", { "r", "\u025b", "s", "t" } },
        { "judge", { "\u02a4", "\u028c", "\u02a4" } },
        { "bath", { "b", "\u00e6", "\u03b8" } },
        { "rouge", { "X", "\u0292" } },
    };
    const struct {
        std::string word;
        std::optional<Tokens> expected;
    } cases[] = {
        { "walks", Tokens { "w", "\u0254", "k", "s" } },
        { "walked", Tokens { "w", "\u0254", "k", "t" } },
        { "walking", Tokens { "w", "\u0254", "k", "\u026a", "\u014b" } },
        { "buzzes", Tokens { "b", "\u028c", "z", "\u1d7b", "z" } },
        { "buzzed", Tokens { "b", "\u028c", "z", "d" } },
        { "boss", std::nullopt },
        { "bosses", Tokens { "b", "\u0254", "s", "\u1d7b", "z" } },
        { "cities", Tokens { "s", "\u026a", "t", "i", "z" } },
        { "waited", Tokens { "w", "A", "\u027e", "\u1d7b", "d" } },
        { "waiting", Tokens { "w", "A", "\u027e", "\u026a", "\u014b" } },
        { "running", Tokens { "r", "\u028c", "n", "\u026a", "\u014b" } },
        { "panicking", Tokens { "p", "\u00e6", "n", "\u026a", "k", "\u026a", "\u014b" } },
        { "making", Tokens { "m", "A", "k", "\u026a", "\u014b" } },
        { "sing", std::nullopt },
        { "needed", Tokens { "n", "i", "d", "\u1d7b", "d" } },
        { "freed", Tokens { "f", "r", "i", "d" } },
        { "speed", std::nullopt },
        { "cat's", Tokens { "k", "\u00e6", "t", "s" } },
        { "rested", Tokens { "r", "\u025b", "s", "t", "\u1d7b", "d" } },
        { "judges", Tokens { "\u02a4", "\u028c", "\u02a4", "\u1d7b", "z" } },
        { "baths", Tokens { "b", "\u00e6", "\u03b8", "s" } },
        { "bathed", Tokens { "b", "\u00e6", "\u03b8", "t" } },
        { "rouges", Tokens { "\u0292", "\u1d7b", "z" } },
        { "walkers", std::nullopt },
    };
    // "ʒ" is added so the "rouges" case keeps its stem's last sound; `withoutZh` is the plain set,
    // used to show what happens without it.
    PhonemeSet allowed = kAllowed;
    allowed.insert("\u0292");
    PhonemeSet withoutZh = kAllowed;
    // The three stemmers are tried in the order -s, -ed, -ing, and the first result that is not
    // null is kept.
    for (const auto& c : cases) {
        std::optional<Tokens> stemmed = stemS(c.word, lexicon, allowed);
        if (!stemmed)
            stemmed = stemEd(c.word, lexicon, allowed);
        if (!stemmed)
            stemmed = stemIng(c.word, lexicon, allowed);
        // The pairs follow the stem's last sound. After "k" or "θ" the suffixes become "s" and
        // "t", after "z" or "ʤ" they become "ᵻz" and "d", and after "t" the ending is "ᵻd". In
        // "waited" the stem's "t" also turns to "ɾ", while in "rested", where the "t" follows "s",
        // it stays.
        EXPECT_EQ(stemmed, c.expected) << c.word;
    }
    // A stem with nothing allowed but the suffix is no stem.
    EXPECT_EQ(stemS("rouges", lexicon, withoutZh), std::nullopt);
}

TEST(ResolutionStemming, SuffixesLeaveAnEmptyStemAlone)
{
    // The three suffix functions share one signature, so the same edge cases run through each of
    // them.
    for (const auto append : { appendSSuffix, appendEdSuffix, appendIngSuffix }) {
        EXPECT_EQ(append({}), Tokens {});
        // When the last token is an empty string there is no sound to decide the suffix, so the
        // stem comes back unchanged.
        EXPECT_EQ(append({ "a", "" }), (Tokens { "a", "" }));
    }
    // After a lone "t" the -ed ending is "ᵻd" and the "t" is kept; flapping happens only in the
    // two-token case below.
    EXPECT_EQ(appendEdSuffix({ "t" }), (Tokens { "t", "\u1d7b", "d" }));
    EXPECT_EQ(appendIngSuffix({ "t" }), (Tokens { "t", "\u026a", "\u014b" }));
    // The first character of a token of several decides.
    EXPECT_EQ(appendSSuffix({ "a", "ks" }), (Tokens { "a", "ks", "s" }));
    // "tx" begins with "t", so the whole token is replaced by "ɾ" before "ᵻ d", just as the stem's
    // "t" is in "waited".
    EXPECT_EQ(appendEdSuffix({ "\u0279", "tx" }), (Tokens { "\u0279", "\u027e", "\u1d7b", "d" }));
}

TEST(ResolutionSpelling, AllDigitWordsReadAsNumberWords)
{
    // Results are English number words, not phonemes; the resolver then looks each word up in
    // turn.
    const struct {
        std::string word;
        std::optional<Tokens> expected;
    } cases[] = {
        { "42", Tokens { "forty", "two" } },
        { "1905", Tokens { "one", "thousand", "nine", "hundred", "five" } },
        { "0", Tokens { "zero" } },
        { "007", Tokens { "seven" } },
        { "21", Tokens { "twenty", "one" } },
        { "1000001", Tokens { "one", "million", "one" } },
        { "9223372036854775808", std::nullopt },
        { "", std::nullopt },
        { "4a", std::nullopt },
        { "-4", std::nullopt },
        { "\u0664\u0662", std::nullopt },
    };
    for (const auto& c : cases) {
        // Leading zeros are dropped ("007" reads as "seven"), and groups of zero are skipped
        // ("1000001" has no "thousand").
        EXPECT_EQ(spelledOutTokens(c.word), c.expected) << c.word;
    }
}

TEST(ResolutionOverride, KokoroSymbolsThenIpaThenScalars)
{
    const struct {
        const char* what;
        Tokens tokens;
        Tokens scalarTokens;
        Tokens expected;
    } cases[] = {
        { "plain Kokoro symbols pass unchanged", { "d", "\u0259", "l", "o" }, {}, { "d", "\u0259", "l", "o" } },
        { "symbols are filtered first", { "d", "X", "o" }, {}, { "d", "o" } },
        { "IPA with a tie bar is mapped", { "t\u0361\u0283" }, {}, { "\u02a7" } },
        { "scalars are mapped when the cut tokens give nothing", { "\u0279\u025bd" }, { "\u0279", "\u025b", "d" },
            { "r", "\u025b", "d" } },
        { "nothing mappable", { "XY" }, { "X", "Y" }, {} },
        { "empty override", {}, {}, {} },
    };
    // The sources are tried in this order: the allowed tokens themselves, then the tokens mapped
    // from IPA, then the scalar tokens mapped from IPA. A later source is used only when the
    // earlier ones give nothing, so "d X o" keeps "d o" and its scalars are never looked at.
    for (const auto& c : cases) {
        TtsPhoneticOverride phoneticOverride;
        phoneticOverride.tokens = c.tokens;
        phoneticOverride.scalarTokens = c.scalarTokens;
        EXPECT_EQ(resolveOverride(phoneticOverride, kAllowed), c.expected) << c.what;
    }
}

} // namespace Murmuro::KokoroChunkerResolutionTests
