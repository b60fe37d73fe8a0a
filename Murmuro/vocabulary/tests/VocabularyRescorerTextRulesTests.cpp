/*
 * Tests the text-level helpers of VocabularyRescorer and ClusteredText that the passes rely on.
 * These cover joining tokenizer pieces into timed words, normalising text, character-level
 * similarity and its length bound, and gathering each term's normalised forms. They also cover the
 * length-ratio and stopword rules that raise the similarity a match must reach. Each test is a
 * table of inputs and expected results, checked row by row with the row's name or input as the
 * failure message. rescorerOver builds a rescorer over the given terms with the default config and
 * no tokenizer.
 */
#include "Murmuro/vocabulary/ClusteredText.h"
#include "Murmuro/vocabulary/VocabularyRescorer.h"

#include <gtest/gtest.h>

using namespace Murmuro;

namespace {

using WordTiming = VocabularyRescorer::WordTiming;
using NormalizedForm = VocabularyRescorer::NormalizedForm;

VocabularyRescorer rescorerOver(std::vector<CustomVocabularyTerm> terms)
{
    CustomVocabularyContext vocabulary { std::move(terms), 0.5f, -12.0f, 0.5f, 0.54f, 3 };
    return VocabularyRescorer(nullptr, vocabulary, VocabularyRescorer::Config::defaultConfig(), nullptr);
}

} // namespace

TEST(VocabularyRescorerText, TokensJoinIntoTimedWords)
{
    // A piece starting with the U+2581 mark or a space starts a new word, and later pieces append
    // to it. The word runs from its first piece's start to its last piece's end. <blank> and <pad>
    // are dropped wherever they appear, and a mark-only piece adds no text and lends no time.
    // Trimming removes spaces and tabs but keeps a trailing line break, so 'go \n' also keeps its
    // space.
    const struct {
        const char* name;
        std::vector<TokenTiming> tokens;
        std::vector<WordTiming> words;
    } cases[] = {
        { "marked pieces",
            { { "\u2581Hel", 0, 0.0, 0.1, 1 }, { "lo", 0, 0.1, 0.2, 1 }, { "\u2581world", 0, 0.3, 0.4, 1 } },
            { { "Hello", 0.0, 0.2 }, { "world", 0.3, 0.4 } } },
        { "spaces as marks", { { " use", 0, 1.0, 1.2, 1 }, { " daily", 0, 1.5, 1.9, 1 } },
            { { "use", 1.0, 1.2 }, { "daily", 1.5, 1.9 } } },
        { "unmarked first token starts a word", { { "Hel", 0, 0.0, 0.1, 1 }, { "lo", 0, 0.1, 0.2, 1 } },
            { { "Hello", 0.0, 0.2 } } },
        { "mark-only token loses its time",
            { { "\u2581", 0, 0.0, 0.1, 1 }, { "big", 0, 0.2, 0.3, 1 }, { "\u2581cat", 0, 0.4, 0.5, 1 } },
            { { "big", 0.2, 0.3 }, { "cat", 0.4, 0.5 } } },
        { "blank and pad anywhere",
            { { "<blank>", 0, 0.0, 0.1, 1 }, { "\u2581a", 0, 0.1, 0.2, 1 }, { "<pad>", 0, 0.2, 0.3, 1 },
                { "b", 0, 0.3, 0.4, 1 }, { "<blank>", 0, 0.4, 0.5, 1 } },
            { { "ab", 0.1, 0.4 } } },
        { "other brackets are text", { { "\u2581<unk>", 0, 0.0, 0.1, 1 } }, { { "<unk>", 0.0, 0.1 } } },
        { "spaces and tabs trimmed, not line breaks", { { "\u2581\tgo \n", 0, 0.0, 0.1, 1 } },
            { { "go \n", 0.0, 0.1 } } },
        { "only blanks", { { "<blank>", 0, 0.0, 0.1, 1 } }, {} },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VocabularyRescorer::buildWordTimings(c.tokens), c.words) << c.name;
    }
}

TEST(VocabularyRescorerText, NormalisationKeepsLettersDigitsApostrophesAndHyphens)
{
    // Letters (non-ASCII included), digits, apostrophes and hyphens stay, lower-cased, and other
    // punctuation is deleted, so 'U.S.A.' becomes 'usa'. Spaces, tabs and CRLF become single
    // spaces with the ends trimmed, while a lone CR or a no-break space is deleted and joins the
    // words.
    const struct {
        std::string text;
        std::string normalized;
    } cases[] = {
        { "  Hello,   World!  ", "hello world" },
        { "e-mail's", "e-mail's" },
        { "don't", "don't" },
        { "U.S.A.", "usa" },
        { "a, b", "a b" },
        { "one\ttwo", "one two" },
        { "one\r\ntwo", "one two" },
        { "one\rtwo", "onetwo" },
        { "one\u00A0two", "onetwo" },
        { "Caf\u00E9 \u4E2D\u6587 42", "caf\u00E9 \u4E2D\u6587 42" },
        { "!?", "" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VocabularyRescorer::normalizeForSimilarity(c.text), c.normalized) << c.text;
    }
}

TEST(VocabularyRescorerText, SimilarityCountsCharactersAndIgnoresCase)
{
    // The expected values match one minus edit distance over the longer length in characters;
    // 'abc' against 'abd' is one edit in three. Two empty strings count as identical, and an empty
    // string against a non-empty one as no match.
    EXPECT_EQ(VocabularyRescorer::stringSimilarity("", ""), 1.0f);
    EXPECT_EQ(VocabularyRescorer::stringSimilarity("abc", "abd"), 1.0f - 1.0f / 3.0f);
    EXPECT_EQ(VocabularyRescorer::stringSimilarity("ABC", "abc"), 1.0f);
    EXPECT_EQ(VocabularyRescorer::stringSimilarity("abc", ""), 0.0f);
    // A decomposed é is one character, equal to the composed one.
    EXPECT_EQ(VocabularyRescorer::stringSimilarity("cafe\u0301", "caf\u00E9"), 1.0f);
}

TEST(VocabularyRescorerText, FormsGatherTextAndAliasesInFirstSeenOrder)
{
    // kube and kubeAgain normalise to the same text, and kube's expected forms include kubeAgain's
    // alias 'kube ctl', so terms sharing a normalised text pool their forms. Duplicates such as
    // 'KUBERNETES!' and the second 'k8s' are dropped, and each form's number is its word count.
    const auto kube = CustomVocabularyTerm::make("Kubernetes", {}, std::vector<std::string> { "k8s", "KUBERNETES!" });
    const auto kubeAgain = CustomVocabularyTerm::make("kubernetes", {}, std::vector<std::string> { "kube ctl", "k8s" });
    const auto other = CustomVocabularyTerm::make("Docker", {}, std::vector<std::string> { "moby" });
    const auto rescorer = rescorerOver({ kube, other, kubeAgain });

    EXPECT_EQ(rescorer.buildNormalizedForms(kube),
        (std::vector<NormalizedForm> { { "kubernetes", 1 }, { "k8s", 1 }, { "kube ctl", 2 } }));
    // A term that is not in the vocabulary still gets its own text and aliases, and 'PIE'
    // collapses into 'pie'.
    EXPECT_EQ(rescorer.buildNormalizedForms(CustomVocabularyTerm::make("Pie", {}, std::vector<std::string> { "PIE" })),
        (std::vector<NormalizedForm> { { "pie", 1 } }));
    // The set holds every term's normalised text and aliases once each.
    EXPECT_EQ(rescorer.buildVocabularyNormalizedSet(),
        (std::set<std::string> { "kubernetes", "k8s", "docker", "moby", "kube ctl" }));
}

TEST(VocabularyRescorerText, ShortWordsMustComeCloserToLongerTerms)
{
    const auto rescorer = rescorerOver({});
    // With 0.7 as the ratio bar, 'api' (3/11) and 'data' (4/8) have their threshold raised to 0.8,
    // while 'datas' (5/8) and 'abc' against 'abcd' keep the minimum. A minimum already above 0.8
    // is kept, and an empty term changes nothing.
    const struct {
        const char* word;
        const char* term;
        float minimum;
        float threshold;
    } cases[] = {
        { "api", "application", 0.6f, 0.8f },
        { "data", "database", 0.5f, 0.8f },
        { "datas", "database", 0.5f, 0.5f },
        { "api", "application", 0.9f, 0.9f },
        { "abc", "abcd", 0.5f, 0.5f }, // ratio 0.75 is not below the bar
        { "abc", "", 0.5f, 0.5f },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rescorer.checkLengthRatioRules(c.word, c.term, 0.7f, c.minimum), c.threshold) << c.word;
    }
}

// The most a pair's similarity can reach from its lengths alone: a pair
// whose bound is below the bar is never compared.
TEST(VocabularyRescorerText, TheSimilarityBoundIsTheShorterLengthOverTheLonger)
{
    // Examples: 'k8s' against 'kubectl' gives 3/7. 'café' is 4 characters and 'cafés' written with
    // a combining accent is 5, giving 0.8. An empty pair bounds at 1, and one empty side at 0.
    const struct {
        const char* first;
        const char* second;
        float bound;
    } cases[] = {
        { "kubernetes", "cube", 0.4f },
        { "cube", "kubernetes", 0.4f },
        { "k8s", "kubectl", 3.0f / 7.0f },
        { "caf\u00E9", "cafe\u0301s", 0.8f }, // characters, not bytes or scalars
        { "same", "size", 1.0f },
        { "", "abc", 0.0f },
        { "", "", 1.0f },
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(ClusteredText::similarityBound(ClusteredText(c.first), ClusteredText(c.second)), c.bound)
            << c.first << " / " << c.second;
    }
}

TEST(VocabularyRescorerText, StopwordsAloneAreSkippedAndRaiseSpans)
{
    const auto rescorer = rescorerOver({});
    using Verdict = VocabularyRescorer::StopwordVerdict;
    // A lone stopword is skipped with the threshold unchanged. A two-word span containing a
    // stopword raises the threshold to 0.85 unless it is already higher, and words or spans
    // without stopwords pass unchanged.
    EXPECT_EQ(rescorer.checkStopwordRules("the", 1, {}, "Thea", 0.6f), (Verdict { true, 0.6f }));
    EXPECT_EQ(rescorer.checkStopwordRules("voice", 1, {}, "Voyce", 0.6f), (Verdict { false, 0.6f }));
    EXPECT_EQ(rescorer.checkStopwordRules("in", 2, { "in", "voice" }, "Invoice", 0.6f), (Verdict { false, 0.85f }));
    EXPECT_EQ(rescorer.checkStopwordRules("in", 2, { "in", "voice" }, "Invoice", 0.9f), (Verdict { false, 0.9f }));
    EXPECT_EQ(rescorer.checkStopwordRules("big", 2, { "big", "query" }, "BigQuery", 0.6f), (Verdict { false, 0.6f }));
    // The stopword list has exactly 122 entries, so any edit to it must update this count.
    EXPECT_EQ(VocabularyRescorer::stopwords().size(), 122u);
}
