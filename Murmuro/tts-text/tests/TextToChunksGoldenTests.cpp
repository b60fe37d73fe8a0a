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
        for (const char* word : { "i", "have", "twenty", "five", "tomatoes", "tomato", "soup", "is", "hot", "big",
                 "mister", "smith", "pays", "one", "point", "million", "dollars", "for", "three", "inches",
                 "of", "pipe", "in", "the", "morning" }) {
            Strings tokens;
            for (const char* letter = word; *letter != '\0'; ++letter) {
                tokens.emplace_back(1, *letter);
            }
            lexicon[word] = tokens;
        }
        for (char letter = 'a'; letter <= 'z'; ++letter) {
            allowed.insert(std::string(1, letter));
        }
        for (const char* symbol : { " ", ",", ".", "!", "\u0259", "\u026A", "\u028A", "\u0251" }) {
            allowed.insert(symbol);
        }
    }

    std::vector<TextChunk> speak(const std::string& text, int targetTokens = 510)
    {
        const TtsPreprocessingResult prepared = TtsTextPreprocessor::preprocessDetailed(text);
        return KokoroChunker::chunk(prepared.text, lexicon, caseSensitive, nullptr, targetTokens, false, allowed,
            prepared.phoneticOverrides, std::nullopt);
    }

    // Letters of each word, the space token between words, marks as they are.
    static Strings spelled(const Strings& pieces)
    {
        Strings tokens;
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
            tokens.emplace_back(1, static_cast<char>(std::tolower(static_cast<unsigned char>(letter))));
        }
        return tokens;
    }

    PhonemeLexicon lexicon;
    PhonemeLexicon caseSensitive;
    PhonemeSet allowed;
};

TEST_F(TextToChunksGolden, ASsmlPronunciationStaysOnItsWordAfterTheNumberIsSpelledOut)
{
    const auto chunks = speak(R"(I have 25 <phoneme alphabet="ipa" ph="t ə m e ɪ t o ʊ z">tomatoes</phoneme>.)");
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].words, (Strings { "I", "have", "twenty", "five", "tomatoes" }));
    EXPECT_EQ(chunks[0].phonemes, spelled({ "I", "have", "twenty", "five", "t|ə|m|e|ɪ|t|o|ʊ|z", "." }));
    EXPECT_EQ(chunks[0].text, "I have twenty five tomatoes.");
}

TEST_F(TextToChunksGolden, AnInlinePronunciationIsFoundInALaterChunk)
{
    const auto chunks = speak("Soup is hot. [Tomato](/t ə m ɑ t o/) soup is big.", 34);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].text, "Soup is hot.");
    EXPECT_EQ(chunks[1].text, "Tomato soup is big.");
    EXPECT_EQ(chunks[1].phonemes, spelled({ "t|ə|m|ɑ|t|o", "soup", "is", "big", "." }));
}

TEST_F(TextToChunksGolden, APronunciationForSeveralWordsSpeaksThemOnce)
{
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
    EXPECT_EQ(york.phoneticOverrides[0].wordCount, 2);
}

TEST_F(TextToChunksGolden, AbbreviationsCurrencyScalesAndUnitsAreSpokenAsWords)
{
    const struct {
        const char* text;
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
        EXPECT_EQ(chunks[0].words.size(), chunks[0].atoms.size() - 1) << "every word is pronounced";
    }
}

} // namespace
} // namespace Murmuro
