/*
 * Tests the text side of the synthesizer: chunkText splits text into chunks whose token counts
 * stay within a budget, and normalizeText prepares one chunk for the model. A tokenizer built from
 * a per-character model makes every count traceable by hand, and each table row is run in a loop
 * with its description attached to any failure.
 */
#include "Murmuro/pockettts/PocketTtsSynthesizer.h"
#include "Murmuro/testing/PocketTtsTestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Murmuro::PocketTtsSynthesizer;
using Murmuro::SentencePieceTokenizer;
using Chunks = std::vector<std::string>;

// Every character and every space is one token, plus one for the marker in
// front: a text of n characters (all covered) is n + 1 tokens.
const std::string covered = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.,;:!?'\"()\n\t";

TEST(PocketTtsSynthesizerTextTests, ChunksAtSentencesThenClausesThenWords)
{
    // With this tokenizer, "Aaaa. Bbbb." is 11 characters and so 12 tokens. That is why a budget
    // of 12 keeps it whole and a budget of 11 splits it at the full stop.
    const SentencePieceTokenizer tokenizer(Murmuro::testing::characterModel(covered));
    // Each row names its case and gives the input, the token budget and the exact chunk list
    // expected. An empty or blank input still yields one empty chunk rather than none.
    const struct {
        const char* what;
        std::string text;
        int maxTokens;
        Chunks chunks;
    } cases[] = {
        { "empty text", "", 50, { "" } },
        { "blank text", " \n\t ", 50, { "" } },
        { "within the budget: trimmed, not split", "\n  Aaaa aaaa. Bbbb bbbb? Cccc!  \t", 50,
            { "Aaaa aaaa. Bbbb bbbb? Cccc!" } },
        { "exactly the budget", "Aaaa. Bbbb.", 12, { "Aaaa. Bbbb." } },
        { "one token over the budget", "Aaaa. Bbbb.", 11, { "Aaaa.", "Bbbb." } },
        { "sentences packed greedily", "Aa. Bb. Cc. Dd.", 12, { "Aa. Bb. Cc.", "Dd." } },
        { "an abbreviation does not end a sentence", "Aaaa aaaa aa. Dr. Smith.", 18,
            { "Aaaa aaaa aa.", "Dr. Smith." } },
        { "abbreviations compare case-insensitively", "Aaaa aaaa aa. dR. Smith.", 18,
            { "Aaaa aaaa aa.", "dR. Smith." } },
        { "another word ends it", "Aaaa aaaa aa. Xx. Smith.", 18, { "Aaaa aaaa aa. Xx.", "Smith." } },
        { "an initial does not end a sentence", "Aaaa aaaa aa. J. Smith.", 18, { "Aaaa aaaa aa.", "J. Smith." } },
        { "a lower-case letter ends it", "Aaaa aaaa aa. j. Smith.", 18, { "Aaaa aaaa aa. j.", "Smith." } },
        { "a digit right after the full stop keeps the sentence", "Aaaa aaaa aa. Is 3.5 ok.", 18,
            { "Aaaa aaaa aa.", "Is 3.5 ok." } },
        { "a digit after a space does not", "Aaaa aaaa aa. Is 3. 5 ok.", 18, { "Aaaa aaaa aa.", "Is 3. 5 ok." } },
        { "?! stays one sentence and long ones split at words", "Why?! Aaaa aaaa aaaa.", 10,
            { "Why?!", "Aaaa aaaa", "aaaa." } },
        { "a comma between digits is no clause boundary", "Aaa 1,000 bbb, 2, 3 ccc.", 12,
            { "Aaa 1,000", "bbb,", "2, 3 ccc." } },
        { "clauses end at semicolons and colons", "Aaaa bbbb; cccc: dddd eeee.", 12,
            { "Aaaa bbbb;", "cccc:", "dddd eeee." } },
        { "a word over the budget stays whole", "Aaaaaaaaaaaaaaaaaaaa", 10, { "Aaaaaaaaaaaaaaaaaaaa" } },
        { "between other words too", "Bb Aaaaaaaaaaaaaaaaaaaa cc", 10, { "Bb", "Aaaaaaaaaaaaaaaaaaaa", "cc" } },
        { "line breaks survive", "Aaaa\nbbbb. Cccc\ndddd.", 12, { "Aaaa\nbbbb.", "Cccc\ndddd." } },
        { "a line break after a full stop ends a sentence", "Aaaa aaaa aa.\nBbbb.", 16,
            { "Aaaa aaaa aa.", "\nBbbb." } },
        // Past the budget, cuts fall only at white space.
        { "p.m. stays whole", "Aaaa aaaa aa. See you at 5 p.m. tomorrow.", 18,
            { "Aaaa aaaa aa.", "See you at 5 p.m.", "tomorrow." } },
        { "e.g. stays whole", "Aaaa aaaa aa. Use a tool, e.g. a saw.", 18,
            { "Aaaa aaaa aa.", "Use a tool, e.g.", "a saw." } },
        { "an ellipsis stays whole", "Aaaa aaaa aa. Wait... what now.", 18, { "Aaaa aaaa aa.", "Wait... what now." } },
        { "a host name is one word", "Read the docs.example.com page.", 12,
            { "Read the", "docs.example.com", "page." } },
        { "a quotation's closing mark stays with its sentence", "He said \"Go.\" Bb bb bb bb.", 20,
            { "He said \"Go.\"", "Bb bb bb bb." } },
        { "so does an aside's", "(Aaaa aaaa.) Bb bb bb bb bb?", 16, { "(Aaaa aaaa.)", "Bb bb bb bb bb?" } },
        { "an abbreviation before a closing mark does not end it", "Aaaa aaaa aa. Ask \"Dr.\" Smith.", 18,
            { "Aaaa aaaa aa.", "Ask \"Dr.\" Smith." } },
        { "a closing mark before a word does not end it", "Aaaa aaaa aa. Say \"Go.\"now bb.", 18,
            { "Aaaa aaaa aa.", "Say \"Go.\"now bb." } },
        { "a time is no clause boundary", "Aaaa aaaa aa. Meet at 10:30 or 11:15 today.", 18,
            { "Aaaa aaaa aa.", "Meet at 10:30 or", "11:15 today." } },
    };
    // Greedy packing, traced: "Aa. Bb. Cc." is 11 characters, 12 tokens, which fits a budget of
    // 12. Adding " Dd." would pass it, so "Dd." opens a new chunk. Chunks come back trimmed, so
    // the space at a cut belongs to neither side.
    for (const auto& c : cases) {
        // c.what labels the failing row, since all rows share one assertion.
        EXPECT_EQ(PocketTtsSynthesizer::chunkText(c.text, tokenizer, c.maxTokens), c.chunks) << c.what;
    }
}

TEST(PocketTtsSynthesizerTextTests, MeasuresEveryJoinAfreshInsteadOfSummingItsParts)
{
    // ".▁B" spans the join of the first two sentences, so together they take
    // six tokens where the parts take four each.
    const SentencePieceTokenizer tokenizer(
        Murmuro::testing::characterModel("AaBbCc.") + Murmuro::testing::sentencePieceModel({ { ".\u2581B", 0.0f } }));
    // A pure character count would give "Aa. Bb." 7 characters plus the marker, 8 tokens. The
    // assert stops the test if the model did not pick up the merged piece, since the next check
    // rests on the 6.
    ASSERT_EQ(tokenizer.encode("Aa. Bb.").size(), 6u);
    // A budget of 6 admits "Aa. Bb." only because the joined text is encoded again. Summing its
    // parts, 4 + 4, would give 8 and split them. Adding " Cc." goes over, so it stands alone.
    EXPECT_EQ(PocketTtsSynthesizer::chunkText("Aa. Bb. Cc.", tokenizer, 6), (Chunks { "Aa. Bb.", "Cc." }));
}

TEST(PocketTtsSynthesizerTextTests, NormalisesEachChunkForTheModel)
{
    // Eight spaces go in front of short texts. In every row below, the number paired with the text
    // is 3 when the pad is present and 1 when it is not.
    const std::string pad(8, ' ');
    // The rows show the rules together. Runs of white space collapse to one space and are trimmed,
    // and a trailing run of , ; : is stripped and the text trimmed again. A full stop is added
    // unless the text is empty or already ends in ? or !, and the first character is upper-cased.
    // Fewer than five words get the pad. Traced for "a, ;": strip ";" and stop at the space, trim
    // to "a,", add ".", capitalise to "A,.".
    const struct {
        const char* what;
        std::string text;
        PocketTtsSynthesizer::NormalizedText normalized;
    } cases[] = {
        { "empty text", "", { pad, 3 } },
        { "white space collapsed and trimmed", " \n hello \t\r\n world  ", { pad + "Hello world.", 3 } },
        { "four words are padded", "one two three four", { pad + "One two three four.", 3 } },
        { "five words are not", "one\n\ntwo three  four five", { "One two three four five.", 1 } },
        { "a trailing run of clause punctuation goes",
            "one two three four five,;:", { "One two three four five.", 1 } },
        { "the trim after the strip takes the space before it", "hello ,", { pad + "Hello.", 3 } },
        { "the strip stops at a space", "a, ;", { pad + "A,.", 3 } },
        { "only punctuation leaves nothing", ",;:", { pad, 3 } },
        { "a terminator stays", "is it?", { pad + "Is it?", 3 } },
        { "an exclamation mark stays", "Wow!", { pad + "Wow!", 3 } },
        { "a digit first stays", "1 two", { pad + "1 two.", 3 } },
        { "a quotation mark first stays", "\"quoted\" text", { pad + "\"quoted\" text.", 3 } },
        { "sharp s becomes two capitals", "\u00DFig deal", { pad + "SSig deal.", 3 } },
        { "a letter with a combining mark is capitalised whole", "e\u0301lan", { pad + "E\u0301lan.", 3 } },
        { "only the first character changes", "\u00E9COLE de paris", { pad + "\u00C9COLE de paris.", 3 } },
    };
    // Both the text and its paired number must match for the row to pass.
    for (const auto& c : cases) {
        EXPECT_EQ(PocketTtsSynthesizer::normalizeText(c.text), c.normalized) << c.what;
    }
}

} // namespace
