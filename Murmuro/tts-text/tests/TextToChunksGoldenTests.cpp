/*
 * Golden tests that run text through TtsTextPreprocessor::preprocessDetailed and then
 * KokoroChunker::chunk, checking each chunk's words, shown text and phoneme tokens. The fixture
 * lexicon spells every word as one token per letter, and the allowed set holds the letters, the
 * space, three marks and four IPA vowels. The expected phonemes can therefore be built with
 * spelled and split. The cases cover SSML and [text](/ipa/) pronunciations that must stay on their
 * words after numbers expand or chunks split, overrides covering several words, spoken
 * abbreviations and units, number and time readings, and an override that no longer fits its
 * words.
 */
#include "Murmuro/tts-text/KokoroChunker.h"
#include "Murmuro/tts-text/TtsTextPreprocessor.h"

#include <gtest/gtest.h>

namespace Murmuro {
namespace {

using Strings = std::vector<std::string>;

// A practice sentence all the way to chunks, as synthesis runs it: the
// preprocessor's text and overrides go to the chunker. Every word of the
// fixture lexicon is spelled with one token per letter, so the expected
// phonemes read like the words.
class TextToChunksGolden : public ::testing::Test {
protected:
    TextToChunksGolden()
    {
        // Each word maps to its letters, so "soup" becomes {"s", "o", "u", "p"}.
        for (const char* word : { "i", "have", "twenty", "five", "tomatoes", "tomato", "soup", "is", "hot", "big",
                 "mister", "smith", "pays", "one", "point", "million", "dollars", "for", "three", "inches", "of",
                 "pipe", "in", "the", "morning" }) {
            Strings tokens;
            for (const char* letter = word; *letter != '\0'; ++letter) {
                tokens.emplace_back(1, *letter);
            }
            lexicon[word] = tokens;
        }
        for (char letter = 'a'; letter <= 'z'; ++letter) {
            allowed.insert(std::string(1, letter));
        }
        // Besides the letters, only the space, three punctuation marks and the vowels ə, ɪ, ʊ and
        // ɑ are allowed. Every override in these tests is written with these symbols.
        for (const char* symbol : { " ", ",", ".", "!", "\u0259", "\u026A", "\u028A", "\u0251" }) {
            allowed.insert(symbol);
        }
    }

    std::vector<TextChunk> speak(const std::string& text, int targetTokens = 510)
    {
        const TtsPreprocessingResult prepared = TtsTextPreprocessor::preprocessDetailed(text);
        // The lexicon, an empty case-sensitive lexicon and the allowed set go with the
        // preprocessor's output. targetTokens is 510 unless a test lowers it, as the 34 used later
        // does to force a split.
        return KokoroChunker::chunk(prepared.text, lexicon, caseSensitive, nullptr, targetTokens, false, allowed,
            prepared.phoneticOverrides, std::nullopt);
    }

    // Letters of each word, the space token between words, marks as they are.
    static Strings spelled(const Strings& pieces)
    {
        Strings tokens;
        // A space token is written before a word only after another word. A mark is added with no
        // space before it and resets the flag, so {"hot", "."} gives h, o, t, ".".
        bool afterWord = false;
        for (const std::string& piece : pieces) {
            if (piece == "." || piece == "," || piece == "!") {
                tokens.push_back(piece);
                afterWord = false;
                continue;
            }
            if (afterWord) {
                tokens.emplace_back(" ");
            }
            for (const std::string& token : split(piece)) {
                tokens.push_back(token);
            }
            afterWord = true;
        }
        return tokens;
    }

    // One token per UTF-8 character of an ASCII word; an IPA override is
    // given with its tokens separated by "|".
    static Strings split(const std::string& piece)
    {
        Strings tokens;
        // A piece containing "|" is cut at each bar, so "t|ə" gives {"t", "ə"}. The text after the
        // last bar is added once the loop ends.
        if (piece.find('|') != std::string::npos) {
            std::size_t start = 0;
            for (std::size_t bar = piece.find('|'); bar != std::string::npos; bar = piece.find('|', start)) {
                tokens.push_back(piece.substr(start, bar - start));
                start = bar + 1;
            }
            tokens.push_back(piece.substr(start));
            return tokens;
        }
        for (const char letter : piece) {
            // Letters are lowercased, so "I" gives "i" to match the lexicon's spelling.
            tokens.emplace_back(1, static_cast<char>(std::tolower(static_cast<unsigned char>(letter))));
        }
        return tokens;
    }

    // Keyed by lowercase words. caseSensitive stays empty in every test.
    PhonemeLexicon lexicon;
    PhonemeLexicon caseSensitive;
    PhonemeSet allowed;
};

TEST_F(TextToChunksGolden, ASsmlPronunciationStaysOnItsWordAfterTheNumberIsSpelledOut)
{
    // The number 25 becomes two words before the override is placed, so the override has to shift
    // past both to land on "tomatoes".
    const auto chunks = speak(R"(I have 25 <phoneme alphabet="ipa" ph="t ə m e ɪ t o ʊ z">tomatoes</phoneme>.)");
    ASSERT_EQ(chunks.size(), 1u);
    // Words keep their written case. The override's spaces only separate tokens and add no space
    // tokens.
    EXPECT_EQ(chunks[0].words, (Strings { "I", "have", "twenty", "five", "tomatoes" }));
    EXPECT_EQ(chunks[0].phonemes, spelled({ "I", "have", "twenty", "five", "t|ə|m|e|ɪ|t|o|ʊ|z", "." }));
    EXPECT_EQ(chunks[0].text, "I have twenty five tomatoes.");
}

TEST_F(TextToChunksGolden, AnInlinePronunciationIsFoundInALaterChunk)
{
    // A target of 34 splits the text after "Soup is hot.", and the pronunciation in the second
    // sentence must still find "Tomato" there.
    const auto chunks = speak("Soup is hot. [Tomato](/t ə m ɑ t o/) soup is big.", 34);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].text, "Soup is hot.");
    EXPECT_EQ(chunks[1].text, "Tomato soup is big.");
    EXPECT_EQ(chunks[1].phonemes, spelled({ "t|ə|m|ɑ|t|o", "soup", "is", "big", "." }));
}

TEST_F(TextToChunksGolden, APronunciationForSeveralWordsSpeaksThemOnce)
{
    // A pronunciation for two words speaks once and drops "soup". One placed around "25" replaces
    // both spoken number words while the shown text keeps them. An empty phoneme element
    // contributes nothing.
    const struct {
        const char* text;
        Strings phonemes;
        const char* shown;
    } cases[] = {
        { "[Tomato soup](/t ə m ɑ t o/) is hot.", spelled({ "t|ə|m|ɑ|t|o", "is", "hot", "." }), "Tomato soup is hot." },
        { "I have <phoneme ph='t ə m ɑ t o'>25</phoneme> soup.", spelled({ "I", "have", "t|ə|m|ɑ|t|o", "soup", "." }),
            "I have twenty five soup." },
        { "Soup <phoneme ph='t ə'></phoneme> is hot.", spelled({ "soup", "is", "hot", "." }), "Soup is hot." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto chunks = speak(c.text);
        ASSERT_EQ(chunks.size(), 1u);
        EXPECT_EQ(chunks[0].phonemes, c.phonemes);
        EXPECT_EQ(chunks[0].text, c.shown);
    }
    const TtsPreprocessingResult york = TtsTextPreprocessor::preprocessDetailed("[New York](/nu jɔrk/) is big");
    ASSERT_EQ(york.phoneticOverrides.size(), 1u);
    EXPECT_EQ(york.phoneticOverrides[0].wordIndex, 0);
    // wordCount records how many words the override covers, here "New" and "York".
    EXPECT_EQ(york.phoneticOverrides[0].wordCount, 2);
}

TEST_F(TextToChunksGolden, AbbreviationsCurrencyScalesAndUnitsAreSpokenAsWords)
{
    const struct {
        const char* text;
        // "$1.5 million" puts "dollars" after the scale word, "3in" reads as inches, and "in" as a
        // separate word stays "in".
        const char* spoken;
    } cases[] = {
        { "Mr. Smith pays $1.5 million!", "Mister Smith pays one point five million dollars!" },
        { "I have 3in of pipe.", "I have three inches of pipe." },
        { "I have 3 in the morning.", "I have three in the morning." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto chunks = speak(c.text);
        ASSERT_EQ(chunks.size(), 1u);
        EXPECT_EQ(chunks[0].text, c.spoken);
        // Every case expects exactly one more atom than words, which the message takes to mean
        // that every word is pronounced.
        EXPECT_EQ(chunks[0].words.size(), chunks[0].atoms.size() - 1) << "every word is pronounced";
    }
}

// Workplace readings the number steps used to get wrong, input text to the
// words spoken. Every word a reading should give is in the lexicon, so a
// word missing from the result was read otherwise.
TEST_F(TextToChunksGolden, WorkplaceNumbersTimesAndCompoundsAreReadAsAPersonWould)
{
    // Twenty-four-hour times are read on a twelve-hour clock with "a m" or "p m", 00:30 reads
    // twelve thirty, and 3:00 without a.m. or p.m. reads "o'clock". Ordinal suffixes match in any
    // case, decades read as plurals, hyphenated compounds split, and "10s" reads as seconds.
    // Punctuation is not a word, so the expected text has none.
    const struct {
        const char* text;
        const char* spoken;
    } cases[] = {
        { "Sales rose 20% this year.", "Sales rose twenty percent this year" },
        { "Growth was 3.5% in Q3.", "Growth was three point five percent in Q three" },
        { "The H1 plan is 10 %.", "The H one plan is ten percent" },
        { "Let's meet at 14:00.", "Let's meet at two p m" },
        { "The review ends at 14:30 or 23:05.", "The review ends at two thirty p m or eleven oh five p m" },
        { "Standup is at 09:15.", "Standup is at nine fifteen a m" },
        { "The call is at 00:30.", "The call is at twelve thirty a m" },
        { "The call is at 3:30pm.", "The call is at three thirty p m" },
        { "It ends at 5pm and starts at 9 am.", "It ends at five p m and starts at nine a m" },
        { "Lunch at 12:00 PM, dinner at 7 p.m. sharp.", "Lunch at twelve p m dinner at seven p m sharp" },
        { "We met on the 1st, 2nd, 3rd and 21st.", "We met on the first second third and twenty first" },
        { "It was the 11th or 12th time.", "It was the eleventh or twelfth time" },
        { "The 1ST draft.", "The first draft" },
        { "Music of the 1990s and the 90s.", "Music of the nineteen nineties and the nineties" },
        { "Since the 2000s and the '80s.", "Since the two thousands and the eighties" },
        { "Send the follow-up to twenty-five people.", "Send the follow up to twenty five people" },
        { "The meeting is at 3:00.", "The meeting is at three o'clock" },
        { "I need 10s more.", "I need ten seconds more" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string expected = c.spoken;
        for (std::size_t start = 0; start < expected.size();) {
            // The min turns npos into the string's length for the last word, and start then passes
            // the end, which stops the loop.
            const std::size_t end = std::min(expected.find(' ', start), expected.size());
            std::string word = expected.substr(start, end - start);
            std::transform(
                word.begin(), word.end(), word.begin(), [](unsigned char letter) { return std::tolower(letter); });
            // Each expected word is added to the lexicon in lowercase. "let's" is stored with the
            // letters of "lets".
            lexicon[word] = split(word == "let's" ? "lets" : word);
            start = end + 1;
        }
        std::string spoken;
        // Words from every chunk are joined with single spaces, so a chunk split does not show in
        // the comparison.
        for (const TextChunk& chunk : speak(c.text)) {
            for (const std::string& word : chunk.words) {
                spoken += (spoken.empty() ? "" : " ") + word;
            }
        }
        EXPECT_EQ(spoken, c.spoken);
    }
}

TEST_F(TextToChunksGolden, APronunciationStaysOnItsWordAfterASentenceThatEndsInAQuote)
{
    // The sentence after the quote begins with an apostrophe; merged with
    // the one before, "'Tis" joins the closing quote into one word.
    const auto chunks = speak("He said 'stop.' 'Tis <phoneme ph='\u0251 \u026A'>hot</phoneme> soup.");
    // Both sentences fit in one chunk at the default target of 510.
    ASSERT_EQ(chunks.size(), 1u);
    const Strings& phonemes = chunks[0].phonemes;
    ASSERT_GE(phonemes.size(), 8u);
    EXPECT_EQ(
        Strings(phonemes.end() - 8, phonemes.end()), (Strings { "\u0251", "\u026A", " ", "s", "o", "u", "p", "." }))
        << "the pronunciation speaks \"hot\", and \"soup\" stays soup";
}

TEST_F(TextToChunksGolden, AStalePronunciationForSeveralWordsHidesNoneOfThem)
{
    lexicon["hello"] = split("hello");
    lexicon["world"] = split("world");
    lexicon["good"] = split("good");
    // The expectations show that the /ɑ/ override is not applied. hello, world and good keep their
    // lexicon spellings and none of them is dropped.
    const auto chunks = speak("[🙂 hello world](/ɑ/) good");
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].words, (Strings { "hello", "world", "good" }));
    EXPECT_EQ(chunks[0].phonemes, spelled({ "hello", "world", "good" }));
}

} // namespace
} // namespace Murmuro
