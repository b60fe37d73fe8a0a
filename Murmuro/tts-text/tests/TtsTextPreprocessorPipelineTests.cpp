/*
 * Checks the full preprocessing pipeline through preprocessDetailed, together with its phonetic
 * helpers processPhoneticReplacement, tokenizePhonemeString, mergePhoneticOverrides and
 * processAliasReplacement. Each result carries the rewritten text plus phonetic overrides that
 * name a word index. pipelineLandings resolves those indexes against the word atoms that
 * KokoroChunker::tokenizeAtoms finds in the final text, so a test can see which spoken word each
 * pronunciation lands on. The expected indexes show that markdown [word](/phonemes/) spans and
 * SSML phoneme tags are counted after every rewrite that adds or removes earlier words. The last
 * test runs the pipeline on several threads and expects the same results each time.
 */
#include "Murmuro/tts-text/KokoroChunker.h"
#include "Murmuro/tts-text/TtsTextPreprocessor.h"

#include <gtest/gtest.h>

#include <thread>

namespace Murmuro {
namespace TtsTextPreprocessorPipelineTests {

struct TextCase {
    const char* input;
    const char* expected;
};

// Where each override lands: its word index and the word atom of the text there.
struct Landing {
    std::int64_t wordIndex;
    std::string word;
    std::string atom;
    // Compares all three fields, so vectors of landings can be checked with EXPECT_EQ.
    bool operator==(const Landing&) const = default;
};

// Lets gtest print a landing when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Landing& landing)
{
    return out << landing.wordIndex << " " << landing.word << " -> " << landing.atom;
}

std::vector<Landing> pipelineLandings(const TtsPreprocessingResult& result)
{
    std::vector<std::string> words;
    for (const KokoroChunker::AtomToken& atom : KokoroChunker::tokenizeAtoms(result.text)) {
        if (atom.kind == KokoroChunker::AtomKind::word) {
            words.push_back(atom.text);
        }
    }
    std::vector<Landing> landings;
    for (const TtsPhoneticOverride& ov : result.phoneticOverrides) {
        const auto index = static_cast<std::size_t>(ov.wordIndex);
        landings.push_back({ ov.wordIndex, ov.word, index < words.size() ? words[index] : "<none>" });
    }
    return landings;
}

TEST(TtsTextPreprocessorPipeline, RewritesTextIntoSpeakableWords)
{
    // Only the first pair in "1-2-3" becomes a range, and "1,2" loses its comma as a thousands
    // separator. A unit letter is expanded only for some spellings: "2.5m" gives meters, but "2.5
    // m" and "2.5M" stay as written, while "$2.5M" gives million. Clock hours, which stay digits
    // in the time step alone, end up spelled out here ("three oh five").
    const TextCase cases[] = {
        { "1,234 apples, 5 pears", "one thousand two hundred thirty-four apples, five pears" },
        { "pages 10-20", "pages ten to twenty" },
        { "1-2-3", "one to two-three" },
        { "$5-$10", "five dollars to ten dollars" },
        { "1,2", "twelve" },
        { "It costs $3.50 at 3:05.", "It costs three dollars and fifty cents at three oh five." },
        { "$2 million", "two million dollars" },
        { "$1.5 million", "one point five million dollars" },
        { "The value is 3.5.", "The value is three point five." },
        { "It is 3.5, not 4", "It is three point five, not four" },
        { "Is it 2.5?", "Is it two point five?" },
        { "The 3.5\" drive", "The three point five\" drive" },
        { "2.5 kg", "two point five kilograms" },
        { "2.5m tall", "two point five meters tall" },
        { "2.5 m tall", "two point five m tall" },
        { "2.5G network", "two point five G network" },
        { "2.5M people", "two point five M people" },
        { "2.5KG", "two point five kilograms" },
        { "1.5L and 2.5l", "one point five L and two point five liters" },
        { "$2.5M in funding", "two point five million dollars in funding" },
        { "$1.2B.", "one point two billion dollars." },
        { "$300K", "three hundred thousand dollars" },
        { "in the 80s", "in the eighties" },
        { "1.5.3", "one.five point three" },
        { "3 in the morning", "three in the morning" },
        { "one in ten", "one in ten" },
        { "the 1990s", "the nineteen nineties" },
        { "25°C today", "twenty-five degrees Celsius today" },
        { "It is 6 ft 2 in", "It is six feet two in" },
        { "Mr. Smith has 2 cats, e.g. Tom", "Mister Smith has two cats, for example Tom" },
        { "fruit, e.g., apples, i.e., food", "fruit, for example, apples, that is, food" },
        { "12345678901234567890 and 007", "12345678901234567890 and seven" },
        { "tabs\tand\nlines  stay", "tabs\tand\nlines  stay" },
        { "\u2018quoted\u2019 \u201Cwords\u201D", "'quoted' \"words\"" },
        { "<say-as interpret-as='cardinal'>3.5</say-as> cups", "three point five cups" },
        { "<say-as interpret-as='characters'>ABC</say-as> 12", "A B C twelve" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TtsTextPreprocessor::preprocessDetailed(c.input).text, c.expected) << c.input;
    }
}

TEST(TtsTextPreprocessorPipeline, ReplacesAliasLinksByTheirAlias)
{
    // A space between ] and ( stops the link. Spaces and line breaks around the alias are trimmed.
    // The alias then passes through the later steps, so "route 66" is spelled out, and empty
    // brackets are left as written.
    const TextCase cases[] = {
        { "[WHO](World Health Organization) said", "World Health Organization said" },
        { "[WHO]( World Health\n) said", "World Health said" },
        { "[WHO] (World)", "[WHO] (World)" },
        { "[5 kg](five kilos)", "five kilos" },
        { "[x](route 66)", "route sixty-six" },
        { "[tomato](/təˈmeɪtoʊ/)", "tomato" },
        { "a lone [ bracket", "a lone [ bracket" },
        { "[](empty)", "[](empty)" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TtsTextPreprocessor::preprocessDetailed(c.input).text, c.expected) << c.input;
    }
    // Bracket text of 256 characters is still replaced but 257 is not. An alias of 513 characters
    // also leaves the link unchanged.
    const std::string longText(257, 'a');
    EXPECT_EQ(TtsTextPreprocessor::processAliasReplacement("[" + longText + "](b)"), "[" + longText + "](b)");
    EXPECT_EQ(TtsTextPreprocessor::processAliasReplacement("[" + longText.substr(1) + "](b)"), "b");
    const std::string longAlias(513, 'b');
    EXPECT_EQ(TtsTextPreprocessor::processAliasReplacement("[a](" + longAlias + ")"), "[a](" + longAlias + ")");
}

TEST(TtsTextPreprocessorPipeline, InlinePhoneticSpansBecomeTheirWordAndAnOverride)
{
    const TtsPreprocessingResult result = TtsTextPreprocessor::preprocessDetailed("[tomato](/təˈmeɪtoʊ/) soup");
    EXPECT_EQ(result.text, "tomato soup");
    // tokens cuts the phonemes only at white space, so this string is one token. scalarTokens has
    // one entry per code point, raw is the text between the slashes and word is the bracket text.
    ASSERT_EQ(result.phoneticOverrides.size(), 1u);
    const TtsPhoneticOverride& tomato = result.phoneticOverrides[0];
    EXPECT_EQ(tomato.wordIndex, 0);
    EXPECT_EQ(tomato.tokens, std::vector<std::string>({ "təˈmeɪtoʊ" }));
    EXPECT_EQ(tomato.scalarTokens, std::vector<std::string>({ "t", "ə", "ˈ", "m", "e", "ɪ", "t", "o", "ʊ" }));
    EXPECT_EQ(tomato.raw, "təˈmeɪtoʊ");
    EXPECT_EQ(tomato.word, "tomato");
}

TEST(TtsTextPreprocessorPipeline, PhoneticSpansAreCountedInWordsOfTheFinalText)
{
    const struct {
        const char* input;
        const char* text;
        std::vector<Landing> landings;
    } cases[] = {
        { "[New York](/nu jɔrk/) is big", "New York is big", { { 0, "New York", "New" } } },
        { "I like [tomato](/təˈmeɪtoʊ/)", "I like tomato", { { 2, "tomato", "tomato" } } },
        { "ab[cd](/x/)", "abcd", { { 0, "cd", "abcd" } } },
        { "C# is [x](/y/)", "C# is x", { { 2, "x", "x" } } },
        { "[ Cafe\u0301 ](/kæˈfeɪ/) now", "Caf\u00E9 now", { { 0, "Caf\u00E9", "Caf\u00E9" } } },
        { "I have 25 [tomatoes](/x/)", "I have twenty-five tomatoes", { { 4, "tomatoes", "tomatoes" } } },
        { "[ ](/x/)", "[ ](/x/)", {} },
        { "[x](//)", "[x](//)", {} },
        { "[x](/ /)", "[x](/ /)", {} },
        { "[x] (/y/)", "[x] (/y/)", {} },
        { "no spans here", "no spans here", {} },
    };
    for (const auto& c : cases) {
        const TtsPreprocessingResult result = TtsTextPreprocessor::preprocessDetailed(c.input);
        EXPECT_EQ(result.text, c.text) << c.input;
        EXPECT_EQ(pipelineLandings(result), c.landings) << c.input;
    }
}

TEST(TtsTextPreprocessorPipeline, SsmlPronunciationsStayOnTheirWordWhenEarlierWordsChange)
{
    // "Mister Smith sold three point five kilograms of basil" puts basil at 8, after the
    // abbreviation, decimal and unit rewrites. A tag inside "record" lands on the whole word. A
    // tag around "12" keeps word "12" but lands on "twelve". Curly quotes around the ph value are
    // accepted.
    const struct {
        const char* input;
        const char* text;
        std::vector<Landing> landings;
    } cases[] = {
        { "I have 25 <phoneme ph=\"təˈmeɪtoʊz\">tomatoes</phoneme>", "I have twenty-five tomatoes",
            { { 4, "tomatoes", "tomatoes" } } },
        { "Mr. Smith sold 3.5kg of <phoneme ph='x'>basil</phoneme>",
            "Mister Smith sold three point five kilograms of basil", { { 8, "basil", "basil" } } },
        { "[WHO](World Health Organization) and <phoneme ph='x'>UN</phoneme>", "World Health Organization and UN",
            { { 4, "UN", "UN" } } },
        { "<phoneme ph='a'>one</phoneme> costs $1,000 vs <phoneme ph='b'>two</phoneme>",
            "one costs one thousand dollars versus two", { { 0, "one", "one" }, { 6, "two", "two" } } },
        { "at 3:05 <phoneme ph=\u2018x\u2019>go</phoneme>", "at three oh five go", { { 4, "go", "go" } } },
        { "re<phoneme ph='x'>cord</phoneme> it", "record it", { { 0, "cord", "record" } } },
        { "<phoneme ph='x'>12</phoneme> eggs", "twelve eggs", { { 0, "12", "twelve" } } },
        { "[x](New <phoneme ph='x'>York</phoneme>) now", "New York now", { { 1, "York", "York" } } },
    };
    for (const auto& c : cases) {
        const TtsPreprocessingResult result = TtsTextPreprocessor::preprocessDetailed(c.input);
        EXPECT_EQ(result.text, c.text) << c.input;
        EXPECT_EQ(pipelineLandings(result), c.landings) << c.input;
    }
}

TEST(TtsTextPreprocessorPipeline, APronunciationWhoseWordIsNoLongerSpokenIsAddressedPastTheLastWord)
{
    // The chunker reports such an override as unused instead of giving the
    // pronunciation to another word.
    const TtsPreprocessingResult result
        = TtsTextPreprocessor::preprocessDetailed("[<phoneme ph='x'>WHO</phoneme>](World Health) said");
    EXPECT_EQ(result.text, "World Health said");
    // The alias replaces WHO, so "World Health said" has three words and index 3 points past all
    // of them.
    EXPECT_EQ(pipelineLandings(result), (std::vector<Landing> { { 3, "WHO", "<none>" } }));
}

TEST(TtsTextPreprocessorPipeline, OverridesOfBothKindsMergeInWordOrderSsmlFirst)
{
    const TtsPreprocessingResult result = TtsTextPreprocessor::preprocessDetailed(
        "[a](/p/) <phoneme ph='q'>b</phoneme> [[c](/r/)](/s/) <phoneme ph='t'>[d](/u/)</phoneme>");
    // The inner span of "[[c](/r/)](/s/)" is resolved while the outer one stays as text. The word
    // atom "s" inside it then pushes d to index 4, where both the tag and the nested span land.
    EXPECT_EQ(result.text, "a b [c](/s/) d");
    std::vector<std::pair<std::int64_t, std::string>> order;
    for (const TtsPhoneticOverride& ov : result.phoneticOverrides) {
        order.emplace_back(ov.wordIndex, ov.raw);
    }
    EXPECT_EQ(order,
        (std::vector<std::pair<std::int64_t, std::string>> {
            { 0, "p" }, { 1, "q" }, { 2, "r" }, { 4, "t" }, { 4, "u" } }));
}

TEST(TtsTextPreprocessorPhoneticReplacement, CountsSpanWordsAsTheSpanCounterDoes)
{
    // Called alone, this step gives index 1 for "ab[cd](/x/)", while the full pipeline expects 0
    // for the same input. A word with a combining mark, a contraction and an emoji each count as
    // one word.
    const struct {
        const char* input;
        const char* text;
        std::vector<std::int64_t> indexes;
    } cases[] = {
        { "ab[cd](/x/)", "abcd", { 1 } },
        { "[New York](/nu jɔrk/) [is](/ɪz/) big", "New York is big", { 0, 2 } },
        { "C# [is](/x/)", "C# is", { 1 } },
        { "x\u0301y [z](/x/)", "x\u0301y z", { 1 } },
        { "don't [go](/x/)", "don't go", { 1 } },
        { "[\U0001F600](/x/) [b](/y/)", "\U0001F600 b", { 0, 1 } },
    };
    for (const auto& c : cases) {
        const TtsTextPreprocessor::PhoneticReplacement replaced
            = TtsTextPreprocessor::processPhoneticReplacement(c.input);
        EXPECT_EQ(replaced.text, c.text) << c.input;
        std::vector<std::int64_t> indexes;
        for (const TtsPhoneticOverride& ov : replaced.overrides) {
            indexes.push_back(ov.wordIndex);
        }
        EXPECT_EQ(indexes, c.indexes) << c.input;
    }
}

TEST(TtsTextPreprocessorPhoneticReplacement, CutsPhonemeStringsAtWhitespace)
{
    const struct {
        const char* phonemes;
        std::vector<std::string> tokens;
        std::vector<std::string> scalarTokens;
    } cases[] = {
        { " nu  jɔrk\n", { "nu", "jɔrk" }, { "n", "u", " ", " ", "j", "ɔ", "r", "k" } },
        { "ab", { "ab" }, { "a", "b" } },
        { "a\u00A0b", { "a", "b" }, { "a", "\u00A0", "b" } },
        { " \n", {}, {} },
        { "", {}, {} },
    };
    for (const auto& c : cases) {
        const TtsTextPreprocessor::PhonemeTokens cut = TtsTextPreprocessor::tokenizePhonemeString(c.phonemes);
        EXPECT_EQ(cut.tokens, c.tokens) << c.phonemes;
        EXPECT_EQ(cut.scalarTokens, c.scalarTokens) << c.phonemes;
    }
}

TEST(TtsTextPreprocessorMerge, KeepsEveryOverrideInWordOrder)
{
    // Builds an override with the given index and both string fields set to raw, leaving the token
    // lists empty.
    const auto at = [](std::int64_t index, const char* raw) { return TtsPhoneticOverride { index, {}, {}, raw, raw }; };
    const std::vector<TtsPhoneticOverride> ssml { at(0, "s0"), at(2, "s2"), at(5, "s5") };
    const std::vector<TtsPhoneticOverride> markdown { at(1, "m1"), at(2, "m2"), at(9, "m9") };
    const std::vector<TtsPhoneticOverride> merged = TtsTextPreprocessor::mergePhoneticOverrides(ssml, markdown);
    std::vector<std::string> order;
    for (const TtsPhoneticOverride& ov : merged) {
        order.push_back(ov.raw);
    }
    // Both lists are merged by word index, and on a tie the first (SSML) list goes first. An empty
    // side returns the other list unchanged.
    EXPECT_EQ(order, (std::vector<std::string> { "s0", "m1", "s2", "m2", "s5", "m9" }));
    EXPECT_EQ(TtsTextPreprocessor::mergePhoneticOverrides({}, markdown), markdown);
    EXPECT_EQ(TtsTextPreprocessor::mergePhoneticOverrides(ssml, {}), ssml);
}

TEST(TtsTextPreprocessorPipeline, CallsOnSeveralThreadsAgree)
{
    const std::string input
        = "On 12/25 I paid $3.50 for 2.5kg, [WHO](the agency) said <phoneme ph='x'>hi</phoneme> at 3:05.";
    const TtsPreprocessingResult expected = TtsTextPreprocessor::preprocessDetailed(input);
    // The vector is sized before any thread starts, so the references each thread holds stay
    // valid. Each thread writes only its own element, so no result is shared between threads.
    std::vector<TtsPreprocessingResult> results(4);
    std::vector<std::thread> threads;
    for (TtsPreprocessingResult& result : results) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                result = TtsTextPreprocessor::preprocessDetailed(input);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const TtsPreprocessingResult& result : results) {
        EXPECT_EQ(result, expected);
    }
}

} // namespace TtsTextPreprocessorPipelineTests
} // namespace Murmuro
