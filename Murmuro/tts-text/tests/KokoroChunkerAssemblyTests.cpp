/*
 * Tests how KokoroChunker assembles speakable chunks: token budgets, joining of text pieces,
 * building chunks from one segment, merging short sentences, regrouping long ones at clause marks,
 * and matching phonetic overrides to words. The fixture's lexicon maps each word to its letters,
 * so every budget below can be checked by counting characters. `build` passes the same word index
 * and override progress to every call, so consecutive calls act like successive segments of one
 * text. `chunkText` runs the whole pipeline, and a log recorder captures the messages the chunker
 * writes.
 */
#include "Murmuro/tts-text/KokoroChunker.h"
#include "Murmuro/testing/SystemLogRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace Murmuro::KokoroChunker {
namespace {

using Strings = std::vector<std::string>;

// Each letter of a word is one token, so a word's token count is its length.
Strings letterTokens(const std::string& word)
{
    // Each letter becomes its own one-character string, in order; an empty word gives no tokens.
    Strings tokens;
    for (const char letter : word) {
        tokens.emplace_back(1, letter);
    }
    return tokens;
}

// A lexicon of every word used below and a vocabulary of the lower-case
// letters, the space token and a few marks (not "[", "(" or "—").
class ChunkerFixture : public ::testing::Test {
protected:
    ChunkerFixture()
    {
        for (const char* word : { "hello", "world", "alpha", "beta", "abcd", "efgh", "ijkl", "one", "two", "three",
                 "four", "five", "six", "seven", "eight", "nine", "ten", "tomato", "soup", "is", "hot", "big" }) {
            lexicon[word] = letterTokens(word);
        }
        for (char letter = 'a'; letter <= 'z'; ++letter) {
            allowed.insert(std::string(1, letter));
        }
        for (const char* mark : { " ", ",", ".", "!", "?", ";", ":" }) {
            allowed.insert(mark);
        }
    }

    // Each call builds a fresh context around the fixture's tables, so a test may edit `lexicon`
    // or `allowed` first and the next build sees the change.
    ResolutionContext context(int budget) const
    {
        return { lexicon, caseSensitive, customLexicon, allowed, budget, std::nullopt };
    }

    // `wordIndex` and `progress` are members rather than locals, so a second call continues
    // numbering words and walking overrides where the first call stopped.
    std::vector<TextChunk> build(const std::string& segment, int budget)
    {
        return buildChunks(segment, context(budget), wordIndex, overrides, progress);
    }

    // With the flag passed as false, the budget is the target minus 14, as `capacity` shows below:
    // 34 gives 20, 20 gives 6 and 18 gives 4, which are the figures the later tests quote.
    std::vector<TextChunk> chunkText(const std::string& text, int targetTokens)
    {
        return chunk(
            text, lexicon, caseSensitive, customLexicon, targetTokens, false, allowed, overrides, std::nullopt);
    }

    // The same token list is passed twice and the fourth field is left empty, so only the index,
    // the word and the tokens vary between overrides.
    static TtsPhoneticOverride overrideFor(std::int64_t index, const std::string& word, const Strings& tokens)
    {
        return { index, tokens, tokens, "", word };
    }

    // This checks for an exact match of the whole message, not a substring, so the expected texts
    // below must match the chunker's wording character for character.
    bool logged(const std::string& message) const
    {
        const Strings messages = log.messages();
        return std::find(messages.begin(), messages.end(), message) != messages.end();
    }

    PhonemeLexicon lexicon;
    PhonemeLexicon caseSensitive;
    PhonemeSet allowed;
    const TtsCustomLexicon* customLexicon = nullptr;
    std::vector<TtsPhoneticOverride> overrides;
    std::int64_t wordIndex = 0;
    OverrideProgress progress;
    // Only messages written under the "KokoroChunker" name are recorded; `log.clear()` resets them
    // within a test.
    testing::SystemLogRecorder log { "KokoroChunker" };
};

TEST(KokoroChunkerAssembly, BudgetLeavesRoomForBoundaryAndReservedTokens)
{
    // These pairs show 14 tokens reserved, one more when the flag is true, and a floor of 1: 510
    // gives 496, or 495 with the flag, while 14, 15 with the flag, and even −3 all give 1.
    EXPECT_EQ(capacity(510, false), 496);
    EXPECT_EQ(capacity(510, true), 495);
    EXPECT_EQ(capacity(14, false), 1);
    EXPECT_EQ(capacity(15, true), 1);
    EXPECT_EQ(capacity(16, false), 2);
    EXPECT_EQ(capacity(-3, false), 1);
}

TEST(KokoroChunkerAssembly, JoinsPiecesWithOneSpaceUnlessTheyTakeNone)
{
    const struct {
        std::string base;
        std::string addition;
        std::string joined;
    } cases[] = {
        { "Hello", " world ", "Hello world" },
        { "Hello", ", world", "Hello, world" },
        { "Hello", "\u2014 or not", "Hello\u2014 or not" },
        { "", "  alone ", "alone" },
        { "base ", "   ", "base " },
        { "call", "(maybe)", "call (maybe)" },
    };
    for (const auto& c : cases) {
        // The addition is trimmed before it is joined. It gets no space when it starts with a mark
        // that takes none, such as "," or "—", but "(" does get one. An empty base yields just the
        // trimmed addition, and a blank addition leaves the base as it is, trailing space
        // included.
        EXPECT_EQ(appendSegment(c.base, c.addition), c.joined) << c.addition;
    }
}

TEST_F(ChunkerFixture, WordsAndMarksMakeOneChunkWithoutSpacesBeforeMarks)
{
    // Marks add their own token, but no space token comes before or after them: the comma is
    // followed directly by the letters of "world".
    const auto chunks = build("Hello, world.", 100);
    ASSERT_EQ(chunks.size(), 1u);
    Strings phonemes = letterTokens("hello");
    phonemes.push_back(",");
    const Strings world = letterTokens("world");
    phonemes.insert(phonemes.end(), world.begin(), world.end());
    phonemes.push_back(".");
    EXPECT_EQ(chunks[0].phonemes, phonemes);
    EXPECT_EQ(chunks[0].atoms, (Strings { "Hello", ",", "world", "." }));
    EXPECT_EQ(chunks[0].words, (Strings { "Hello", "world" }));
    EXPECT_EQ(chunks[0].text, "Hello, world.");
    EXPECT_EQ(chunks[0].totalFrames, 0);
    EXPECT_EQ(chunks[0].pauseAfterMs, 0);
    // Only words advance the index; the two marks do not.
    EXPECT_EQ(wordIndex, 2);
}

TEST_F(ChunkerFixture, MarksOutsideTheVocabularyVanishWithoutBreakingTheSpace)
{
    // "[" is outside the vocabulary, so it drops out of the atoms and the text, yet the space
    // token between the two words is still emitted.
    const auto chunks = build("alpha [beta", 100);
    ASSERT_EQ(chunks.size(), 1u);
    Strings phonemes = letterTokens("alpha");
    phonemes.push_back(" ");
    const Strings beta = letterTokens("beta");
    phonemes.insert(phonemes.end(), beta.begin(), beta.end());
    EXPECT_EQ(chunks[0].phonemes, phonemes);
    EXPECT_EQ(chunks[0].atoms, (Strings { "alpha", "beta" }));
    EXPECT_EQ(chunks[0].text, "alpha beta");
}

TEST_F(ChunkerFixture, ClosesAChunkBeforeAWordOrMarkWouldOverflow)
{
    // "abcd efgh" takes 4 + 1 + 4 = 9 tokens; a space and "ijkl" would bring it to 14, over the
    // budget of 10, so "ijkl" opens the second chunk without a leading space token.
    auto chunks = build("abcd efgh ijkl", 10);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].phonemes.size(), 9u);
    EXPECT_EQ(chunks[0].text, "abcd efgh");
    EXPECT_EQ(chunks[1].phonemes, letterTokens("ijkl"));

    // With a budget of 9 the words fill the first chunk exactly, so even the one-token "." goes
    // into a chunk of its own.
    chunks = build("abcd efgh.", 9);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[1].phonemes, Strings { "." });
    EXPECT_EQ(chunks[1].text, ".");

    // "seven" (5) and "abcd" (4) each exceed the budget of 3, so each becomes a chunk of its own
    // rather than being split.
    chunks = build("seven abcd", 3);
    ASSERT_EQ(chunks.size(), 2u) << "a word longer than the budget stands alone";
    EXPECT_EQ(chunks[0].phonemes, letterTokens("seven"));
}

TEST_F(ChunkerFixture, SegmentsWithNothingToSayGiveNoChunk)
{
    // Blank text, marks outside the vocabulary, symbols that leave nothing once normalised, and a
    // word with no lexicon entry all produce no chunk.
    for (const char* segment : { "   ", "[(\u2014)]", "\U0001F600 *", "zzyzx" }) {
        EXPECT_TRUE(build(segment, 100).empty()) << segment;
    }
    EXPECT_TRUE(logged("Missing phoneme entries for: zzyzx"));
}

TEST_F(ChunkerFixture, OverridesAreMatchedToTheirWordAcrossSegments)
{
    // The second override repeats index 1 and is skipped as stale. Index 3's tokens are both
    // outside the vocabulary. Index 4 names "*", which normalises to nothing.
    overrides = { overrideFor(1, "world", { "w", "o" }), overrideFor(1, "world", { "x" }),
        overrideFor(3, "beta", { "[", "(" }), overrideFor(4, "*", { "s" }) };
    // Both builds share `wordIndex` and `progress`, so "alpha" in the second segment continues at
    // index 2.
    auto first = build("Hello world.", 100);
    auto second = build("alpha beta * soup", 100);

    Strings expected = letterTokens("hello");
    expected.insert(expected.end(), { " ", "w", "o", "." });
    EXPECT_EQ(first[0].phonemes, expected);
    EXPECT_TRUE(logged("Skipping stale phonetic override for word: world (index 1)"));
    EXPECT_TRUE(logged("Phonetic override for word index 3 (word: beta) produced no valid tokens; falling back to "
                       "lexicon"));
    EXPECT_EQ(second[0].words, (Strings { "alpha", "beta", "soup" })) << "beta falls back to the lexicon";
    EXPECT_TRUE(logged("Skipping stale phonetic override for word: * (index 4)"))
        << "an unpronounceable word does not consume its override";
    // Six words are counted, "*" among them, although it produces no phonemes and is left out of
    // `words`.
    EXPECT_EQ(wordIndex, 6);
    // By the end, every override has been passed, whether it was applied or skipped.
    EXPECT_EQ(progress.overrideIndex, overrides.size());
}

TEST_F(ChunkerFixture, AnOverrideForSeveralWordsCoversThemAcrossSegments)
{
    // With a word count of 2, the override at index 1 covers "world" and then "alpha", which sits
    // at index 2 in the next segment.
    TtsPhoneticOverride pair = overrideFor(1, "world alpha", { "w", "o" });
    pair.wordCount = 2;
    TtsPhoneticOverride unusable = overrideFor(3, "soup hot", { "[" });
    unusable.wordCount = 2;
    overrides = { pair, unusable };
    // "world" carries the override's tokens; the covered "alpha" in the second segment adds
    // nothing to `words` but stays in the atoms and the text.
    const auto first = build("Hello world.", 100);
    const auto second = build("alpha beta soup hot", 100);
    EXPECT_EQ(first[0].words, (Strings { "Hello", "world" }));
    // The unusable override's tokens are all outside the vocabulary, so the words after it are
    // resolved one by one from the lexicon.
    EXPECT_EQ(second[0].words, (Strings { "beta", "soup", "hot" })) << "an unusable pronunciation covers nothing";
    EXPECT_EQ(second[0].atoms, (Strings { "alpha", "beta", "soup", "hot" }));
    EXPECT_EQ(second[0].text, "alpha beta soup hot");
}

TEST_F(ChunkerFixture, MissingWordsAreListedOncePerSegmentInOrder)
{
    // "zeta" and "Zeta" fold into one entry, and "zeta" is listed after "eta" although it comes
    // first, so the list is sorted rather than kept in order of appearance.
    build("zeta Zeta alpha eta zeta", 100);
    EXPECT_EQ(log.messages(), Strings { "Missing phoneme entries for: eta, zeta" });
}

TEST_F(ChunkerFixture, EmptyTextGivesNoChunksAndNoLog)
{
    // Text of nothing but whitespace and line breaks stops before any segment is built or logged.
    EXPECT_TRUE(chunkText(" \n\t ", 510).empty());
    EXPECT_TRUE(log.messages().empty());
}

TEST_F(ChunkerFixture, MergesShortSentencesUpToTheThreshold)
{
    // The three sentences fit under the threshold together, so they merge into one string, with
    // their own padding trimmed and one space between them.
    const auto merged = mergeShortSentences({ "One two.", " Three four. ", "Five." }, context(496));
    EXPECT_EQ(merged, Strings { "One two. Three four. Five." });
    EXPECT_TRUE(logged("Merged short sentences into 1 segments (threshold=242 tokens)"));

    log.clear();
    // "seven eight nine ten" takes 20 tokens, over a threshold of 12.
    const auto kept = mergeShortSentences({ "One.", "seven eight nine ten.", "Two.", "Six." }, context(12));
    // The 20-token sentence is over the threshold, so it stays alone and also blocks "One." from
    // merging forward; the two short sentences after it merge.
    EXPECT_EQ(kept, (Strings { "One.", "seven eight nine ten.", "Two. Six." }));
}

// "one two" is 3 + 1 + 3 tokens and "six" 3: joined with the spaces between
// their words they take 11, without them 9. A merge that fits only when the
// spaces are left out would hand the builder a segment over its budget, which
// it then cuts in the middle of a sentence.
TEST_F(ChunkerFixture, TheSpacesBetweenWordsCountAgainstTheMergeThreshold)
{
    EXPECT_EQ(mergeShortSentences({ "one two", "six" }, context(10)), (Strings { "one two", "six" }));
    EXPECT_EQ(mergeShortSentences({ "one two", "six" }, context(11)), Strings { "one two six" });
}

TEST_F(ChunkerFixture, OverlongSentencesAreRegroupedAtTheirClauses)
{
    // Budget 20: the sentence takes 27 tokens, its first two clauses 19.
    auto chunks = chunkText("one two, three four, five six", 34);
    // The first chunk ends after "three four," because adding "five six" would pass the budget of
    // 20; the clause marks stay with the text before them.
    Strings texts;
    for (const auto& c : chunks) {
        texts.push_back(c.text);
    }
    EXPECT_EQ(texts, (Strings { "one two, three four,", "five six" }));

    // A first clause over the budget still becomes a piece of its own.
    chunks = chunkText("seven eight nine ten eight, one", 18);
    // With a budget of 4 the first clause cannot fit, yet it is still cut off at its comma, so
    // "one" ends up last and no deferral message appears.
    ASSERT_FALSE(chunks.empty());
    EXPECT_EQ(chunks.back().text, "one");
    EXPECT_FALSE(logged("segmentsByPeriodsSplit[0]: no punctuation-based split within capacity; deferring to chunk "
                        "builder"));
}

TEST_F(ChunkerFixture, ALaterClauseOverTheBudgetLeavesTheCuttingToTheBuilder)
{
    // "one," fits within the budget of 4, but the clause after it does not, so that clause is
    // logged as deferred and left for the builder to cut at words.
    const auto chunks = chunkText("one, seven eight nine ten eight", 18);
    EXPECT_TRUE(logged("segmentsByPeriodsSplit[0]: no punctuation-based split within capacity; deferring to chunk "
                       "builder"));
    ASSERT_GE(chunks.size(), 2u);
    EXPECT_EQ(chunks.front().text, "one,");
}

TEST_F(ChunkerFixture, ASegmentWithoutClauseMarksIsCutAtWordsSilently)
{
    // Budget 6: every word but the last two stands alone, and those two take 8.
    const auto chunks = chunkText("seven eight nine ten", 20);
    EXPECT_EQ(chunks.size(), 4u);
    const Strings messages = log.messages();
    EXPECT_FALSE(std::any_of(messages.begin(), messages.end(),
        [](const std::string& m) { return m.starts_with("segmentsByPeriodsSplit"); }));
}

TEST_F(ChunkerFixture, LeftOverOverridesAreListedInWordOrder)
{
    // Neither override's index is reached by a two-word text; they are listed by word index (5
    // before 9), not in the order they appear in the vector.
    overrides = { overrideFor(9, "later", { "l" }), overrideFor(5, "sooner", { "s" }) };
    chunkText("tomato soup", 510);
    EXPECT_TRUE(logged("Unused phonetic overrides for words: sooner, later"));
}

} // namespace
} // namespace Murmuro::KokoroChunker
