/*
 * Tests SSMLTagParser and SSMLProcessor. parse finds phoneme, sub and say-as elements in UTF-16
 * text and reports each element's attributes and its range in UTF-16 units. process replaces each
 * element with what is spoken and turns phoneme elements into phonetic overrides indexed by their
 * word position in the spoken text. It also repairs ill-formed UTF-8. processLocated returns the
 * spoken text in UTF-16 together with the start of each overridden word.
 */
#include "Murmuro/tts-text/SSMLProcessor.h"
#include "Murmuro/tts-text/SSMLTagParser.h"

#include <gtest/gtest.h>

namespace Murmuro {
namespace SSMLProcessorTests {

using Phoneme = SSMLParsedTag::Phoneme;
using Sub = SSMLParsedTag::Sub;
using SayAs = SSMLParsedTag::SayAs;

TEST(SSMLTagParser, FindsElementsLastFirstWithTheirAttributes)
{
    // The sub element spans 22 UTF-16 units from 0. After one space, the phoneme element starts at
    // 23.
    const std::u16string text = u"<sub alias='W'>w</sub> <phoneme ph=\"p\">x</phoneme> "
                                u"<say-as interpret-as='date' format=\"dmy\">1/2/2000</say-as>";
    // Tags come back in reverse document order, so the say-as element is first.
    const std::vector<SSMLParsedTag> tags = SSMLTagParser::parse(text);
    ASSERT_EQ(tags.size(), 3u);
    EXPECT_EQ(tags[0].type, SSMLParsedTag::TagType(SayAs { "date", "dmy", "1/2/2000" }));
    EXPECT_EQ(tags[1].type, SSMLParsedTag::TagType(Phoneme { "ipa", "p", "x" }));
    EXPECT_EQ(tags[2].type, SSMLParsedTag::TagType(Sub { "W", "w" }));
    EXPECT_EQ(tags[2].range, (Platform::text::Regex::Range { 0, 22 }));
    EXPECT_EQ(tags[1].range.location, 23);
}

TEST(SSMLTagParser, ReadsAttributesInAnyCaseAndEitherQuote)
{
    // Element and attribute names match in any case, and a value opened with one kind of quote may
    // close with the other. alphabet defaults to "ipa" and format is optional. A missing ph, alias
    // or interpret-as, or a closing tag of another element, gives no tag, and a lone "<" is not a
    // tag.
    const struct {
        std::u16string text;
        std::optional<SSMLParsedTag::TagType> expected;
    } cases[] = {
        { u"<PHONEME PH='x'>y</PHONEME>", Phoneme { "ipa", "x", "y" } },
        { u"<phoneme alphabet='x-sampa' ph='x'>y</phoneme>", Phoneme { "x-sampa", "x", "y" } },
        { u"<phoneme ph=\"x'>y</phoneme>", Phoneme { "ipa", "x", "y" } },
        { u"<phoneme ph=''>y</phoneme>", Phoneme { "ipa", "", "y" } },
        { u"<say-as interpret-as='cardinal'>5</say-as>", SayAs { "cardinal", std::nullopt, "5" } },
        { u"<phoneme alphabet='ipa'>y</phoneme>", std::nullopt },
        { u"<sub>y</sub>", std::nullopt },
        { u"<sub title='a'>y</sub>", std::nullopt },
        { u"<say-as format='dmy'>1</say-as>", std::nullopt },
        { u"<phoneme ph='x'>y</sub>", std::nullopt },
        { u"a < b", std::nullopt },
    };
    for (const auto& c : cases) {
        const std::vector<SSMLParsedTag> tags = SSMLTagParser::parse(c.text);
        if (c.expected) {
            ASSERT_EQ(tags.size(), 1u);
            EXPECT_EQ(tags[0].type, *c.expected);
        } else {
            EXPECT_TRUE(tags.empty());
        }
    }
}

TEST(SSMLProcessor, ReplacesElementsByWhatIsSpoken)
{
    // phoneme keeps its content, sub speaks its alias, and say-as speaks the interpreter's
    // reading. In a nested pair only the inner say-as is replaced. A digits reading of "abc" is
    // empty and leaves two spaces. Other tags and entities such as &amp; pass through as written.
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        { "<phoneme alphabet='ipa' ph='təˈmeɪtoʊ'>tomato</phoneme> soup", "tomato soup" },
        { "I said <sub alias='World Health Organization'>WHO</sub>.", "I said World Health Organization." },
        { "<say-as interpret-as='cardinal'>12</say-as> eggs", "twelve eggs" },
        { "<sub alias='a'><say-as interpret-as='cardinal'>12</say-as></sub>", "<sub alias='a'>twelve</sub>" },
        { "code <say-as interpret-as='digits'>abc</say-as> end", "code  end" },
        { "<phoneme>no attributes</phoneme>", "<phoneme>no attributes</phoneme>" },
        { "<sub alias='x'>y</sub> and <b>bold</b>", "x and <b>bold</b>" },
        { "a < b", "a < b" },
        { "<sub alias='&amp;'>and</sub>", "&amp;" },
        // Ill-formed UTF-8 is repaired the same way with or without markup.
        { "\x84", "\xEF\xBF\xBD" },
        { "a\xC3 b", "a\xEF\xBF\xBD b" },
        { "\x84<sub alias='x'>y</sub>", "\xEF\xBF\xBDx" },
        { "\x84 < b", "\xEF\xBF\xBD < b" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SSMLProcessor::process(c.input).text, c.expected) << c.input;
    }
}

TEST(SSMLProcessor, PhonemeElementsGiveOverridesForTheirWord)
{
    const SSMLProcessingResult result
        = SSMLProcessor::process("<phoneme alphabet='ipa' ph='təˈmeɪtoʊ'>tomato</phoneme> soup");
    ASSERT_EQ(result.phoneticOverrides.size(), 1u);
    const TtsPhoneticOverride& tomato = result.phoneticOverrides[0];
    // No word comes before "tomato" in the spoken text, so its index is 0.
    EXPECT_EQ(tomato.wordIndex, 0);
    // A ph value without spaces stays one token, while scalarTokens holds one token per Unicode
    // scalar, so the stress mark stands alone.
    EXPECT_EQ(tomato.tokens, std::vector<std::string>({ "təˈmeɪtoʊ" }));
    EXPECT_EQ(tomato.scalarTokens, std::vector<std::string>({ "t", "ə", "ˈ", "m", "e", "ɪ", "t", "o", "ʊ" }));
    EXPECT_EQ(tomato.raw, "təˈmeɪtoʊ");
    EXPECT_EQ(tomato.word, "tomato");
}

TEST(SSMLProcessor, CutsPhonemesAtSpacesAndKeepsRawValuesAsWritten)
{
    // tokens split ph at runs of spaces and drop empty ends, yet an empty ph still gives one empty
    // token, and tabs do not split. scalarTokens keep every space. word is trimmed of spaces and
    // tabs but keeps newlines.
    const struct {
        const char* input;
        std::vector<std::string> tokens;
        std::vector<std::string> scalarTokens;
        const char* raw;
        const char* word;
    } cases[] = {
        { "<phoneme ph=' nu  jɔrk '>\tNew York </phoneme>", { "nu", "jɔrk" },
            { " ", "n", "u", " ", " ", "j", "ɔ", "r", "k", " " }, " nu  jɔrk ", "New York" },
        { "<phoneme ph=''>x</phoneme>", { "" }, {}, "", "x" },
        { "<phoneme ph='a\tb'>x</phoneme>", { "a\tb" }, { "a", "\t", "b" }, "a\tb", "x" },
        { "<phoneme ph='x'>\nword\n</phoneme>", { "x" }, { "x" }, "x", "\nword\n" },
    };
    for (const auto& c : cases) {
        const SSMLProcessingResult result = SSMLProcessor::process(c.input);
        ASSERT_EQ(result.phoneticOverrides.size(), 1u) << c.input;
        const TtsPhoneticOverride& ov = result.phoneticOverrides[0];
        EXPECT_EQ(ov.tokens, c.tokens) << c.input;
        EXPECT_EQ(ov.scalarTokens, c.scalarTokens) << c.input;
        EXPECT_EQ(ov.raw, c.raw) << c.input;
        EXPECT_EQ(ov.word, c.word) << c.input;
    }
}

TEST(SSMLProcessor, IndexesOverridesByTheWordsBeforeThemInTheSpokenText)
{
    const struct {
        const char* input;
        std::vector<std::int64_t> indexes;
    } cases[] = {
        { "I said <sub alias='World Health Organization'>WHO</sub> and <phoneme ph='x'>word</phoneme>", { 6 } },
        { "<phoneme ph='a'>one</phoneme> two <phoneme ph='b'>three</phoneme>", { 0, 2 } },
        { "re<phoneme ph='x'>cord</phoneme>", { 0 } },
        { "don't <phoneme ph='x'>go</phoneme>", { 1 } },
        { "C# <phoneme ph='x'>is</phoneme>", { 1 } },
        { "\U0001F600 <phoneme ph='x'>smile</phoneme>", { 1 } },
        { "e\u0301 <phoneme ph='x'>b</phoneme>", { 1 } },
    };
    for (const auto& c : cases) {
        std::vector<std::int64_t> indexes;
        for (const TtsPhoneticOverride& ov : SSMLProcessor::process(c.input).phoneticOverrides) {
            indexes.push_back(ov.wordIndex);
        }
        EXPECT_EQ(indexes, c.indexes) << c.input;
    }
}

TEST(SSMLProcessor, LocatesEachOverriddenWordInTheSpokenText)
{
    const std::u16string input
        = u"<phoneme ph='a'>one</phoneme> <sub alias='x y'>z</sub> <phoneme ph='b'>two</phoneme>";
    const SSMLProcessor::LocatedResult located = SSMLProcessor::processLocated(input);
    // The second phoneme's word "two" starts at UTF-16 offset 8 of "one x y two".
    EXPECT_EQ(located.text, u"one x y two");
    EXPECT_EQ(located.contentStarts, (std::vector<std::int32_t> { 0, 8 }));
}

} // namespace SSMLProcessorTests
} // namespace Murmuro
