/*
 * Tests the full rescoring passes of VocabularyRescorer::ctcTokenRescore, which find transcript
 * words or word spans close to vocabulary terms and rewrite the text. The helpers build terms,
 * word timings half a second apart, and a rescorer whose CTC comparison lets the term through.
 * Each expected text therefore reflects only the text rules: similarity thresholds, stopwords,
 * compounding of split words, existing vocabulary forms and the choice among overlapping
 * candidates. Cases run through the term-centric pass and, with useBKTree set, the word-centric
 * pass; a last test checks which pass the debug header names.
 */
#include "Murmuro/testing/RescoringFixtures.h"
#include "Murmuro/vocabulary/VocabularyRescorer.h"

#include <gtest/gtest.h>

using namespace Murmuro;
using Murmuro::testing::PeakedLogProbs;
using Murmuro::testing::TableCtcTokenizer;

namespace {

using Strings = std::vector<std::string>;

constexpr double kWordSeconds = 0.5;
constexpr double kPassFrameDuration = 0.0625;
constexpr int kWidth = 8;

// Every term is built with the same id list {0, 1, 2}, so terms differ only by text and aliases.
CustomVocabularyTerm termOf(const std::string& text, std::optional<Strings> aliases = std::nullopt)
{
    return CustomVocabularyTerm::make(
        text, std::nullopt, std::move(aliases), std::nullopt, std::vector<int> { 0, 1, 2 });
}

std::vector<TokenTiming> timingsOf(const Strings& words)
{
    std::vector<TokenTiming> timings;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Word i starts at i·0.5 s and ends 0.25 s later; word 2, for example, covers 1.0–1.25 s.
        // The leading space marks each token as a word start, as buildWordTimings expects.
        const double start = static_cast<double>(i) * kWordSeconds;
        timings.push_back({ " " + words[i], 0, start, start + kWordSeconds / 2, 1.0f });
    }
    return timings;
}

// A rescorer whose acoustic comparison never stands in the way: every
// transcript word has CTC tokens, the frames favour nobody, and the bonus
// lifts the term. What is replaced is what the text rules let through.
VocabularyRescorer neutralRescorer(
    std::vector<CustomVocabularyTerm> terms, const Strings& words, bool useBKTree = false)
{
    std::map<std::string, std::vector<int>> table;
    for (const std::string& word : words) {
        // Every transcript word maps to the same ids {3, 4}, apart from the terms' {0, 1, 2}, so
        // no word is left without phrase tokens.
        table[word] = { 3, 4 };
    }
    VocabularyRescorer rescorer(nullptr, { std::move(terms), 0.5f, -12.0f, 0.5f, 0.54f, 3 },
        VocabularyRescorer::Config::defaultConfig(), std::make_shared<TableCtcTokenizer>(table));
    rescorer.useBKTree = useBKTree;
    return rescorer;
}

VocabularyRescorer::RescoreOutput rescore(const VocabularyRescorer& rescorer, const Strings& words, float minSimilarity)
{
    // At 0.0625 s per frame each 0.5 s word slot is 8 frames, so words·8 + 8 rows cover every word
    // plus 0.5 s; three words get 32 frames.
    const auto frames = PeakedLogProbs::rows(static_cast<int>(words.size()) * 8 + 8, kWidth, {});
    std::string transcript;
    for (const std::string& word : words) {
        transcript += (transcript.empty() ? "" : " ") + word;
    }
    // The bonus is 3.0 and the margin 0.25 s, which is 4 frames.
    return rescorer.ctcTokenRescore(
        transcript, timingsOf(words), frames, kPassFrameDuration, 3.0f, 0.25, minSimilarity);
}

struct PassCase {
    const char* name;
    std::vector<CustomVocabularyTerm> terms;
    Strings words;
    float minSimilarity;
    // Empty when nothing is replaced.
    std::string text;
};

// Besides the text, every reported replacement must be marked shouldReplace and carry a
// replacement word, so rejected candidates must not appear in `replacements`.
void expectCases(const std::vector<PassCase>& cases, bool useBKTree)
{
    for (const PassCase& c : cases) {
        // Each case builds its own rescorer, because the tokenizer table is made from that case's
        // words.
        const auto output = rescore(neutralRescorer(c.terms, c.words, useBKTree), c.words, c.minSimilarity);
        EXPECT_EQ(output.wasModified, !c.text.empty()) << c.name;
        if (!c.text.empty()) {
            EXPECT_EQ(output.text, c.text) << c.name;
        }
        for (const auto& replacement : output.replacements) {
            EXPECT_TRUE(replacement.shouldReplace) << c.name;
            EXPECT_TRUE(replacement.replacementWord.has_value()) << c.name;
        }
    }
}

} // namespace

TEST(VocabularyRescorerTermCentric, TheTextRulesDecideWhichWordsAreTried)
{
    // Cases worth tracing: 'appl' against 'Application' is held to 0.8 although the case asks only
    // 0.3. 'Abcdefg' from three words fails the 8-character rule, so only 'abcd ef' compounds
    // (6/7) and 'g' is left. 'in voyce' is one edit from 'invoice' (6/7 ≈ 0.857, above 0.85) while
    // 'in voyse' is two (5/7). A five-word alias removes its term entirely.
    expectCases(
        {
            { "a close word is replaced", { termOf("Kubernetes") }, { "use", "kubernetis", "daily" }, 0.5f,
                "use Kubernetes daily" },
            { "the word already reads as the term", { termOf("Kubernetes") }, { "kubernetes!" }, 0.5f, "" },
            { "another term's form is left alone", { termOf("Mobi"), termOf("Moby") }, { "moby" }, 0.5f, "" },
            { "the term's own alias becomes the canonical text", { termOf("Kubernetes", Strings { "k8s" }) },
                { "deploy", "k8s" }, 0.5f, "deploy Kubernetes" },
            { "a short word needs 0.8 against a long term", { termOf("Application") }, { "appl" }, 0.3f, "" },
            { "a lone stopword is never replaced", { termOf("Thee") }, { "the" }, 0.5f, "" },
            { "a 3-character term is never compounded", { termOf("Abc") }, { "a", "bc" }, 0.5f, "" },
            { "a 4-character term is", { termOf("Abcd") }, { "ab", "cd" }, 0.5f, "Abcd" },
            { "three words compound for 8 characters", { termOf("Abcdefgh") }, { "abcd", "ef", "gh" }, 0.5f,
                "Abcdefgh" },
            { "but not for 7", { termOf("Abcdefg") }, { "abcd", "ef", "g" }, 0.5f, "Abcdefg g" },
            { "a next word at 0.9 blocks compounds", { termOf("Nightlight") }, { "nigh", "nightlight" }, 0.5f, "" },
            { "a compound with a stopword needs 0.85", { termOf("Invoice") }, { "in", "voyce" }, 0.6f, "Invoice" },
            { "and fails below", { termOf("Invoice") }, { "in", "voyse" }, 0.6f, "" },
            { "a multi-word term replaces its span", { termOf("New York") }, { "in", "new", "yorke" }, 0.5f,
                "in New York" },
            { "a five-word alias rules the term out", { termOf("Acme", Strings { "a b c d e" }) }, { "acmee" }, 0.5f,
                "" },
            { "the same term without it", { termOf("Acme") }, { "acmee" }, 0.5f, "Acme" },
            { "a capitalised word capitalises the term", { termOf("pytorch") }, { "Pytorh" }, 0.5f, "Pytorch" },
        },
        false);
}

TEST(VocabularyRescorerTermCentric, FinalisationPrefersShortSpansThenSimilarityThenVocabularyOrder)
{
    // 'light' → 'Lighter' (5/7) wins over the overlapping 'night light' → 'Nightlight' even though
    // the compound matches closer. 'cat' is one edit from both 'cut' and 'bat' (2/3 each), so the
    // earlier vocabulary entry wins. 'cats' at 0.75 beats 'cab' at 2/3.
    expectCases(
        {
            { "a one-word replacement beats an overlapping two-word one", { termOf("Nightlight"), termOf("Lighter") },
                { "night", "light" }, 0.6f, "night Lighter" },
            { "equal similarity goes to the earlier term", { termOf("Cut"), termOf("Bat") }, { "cat" }, 0.5f, "Cut" },
            { "in either order", { termOf("Bat"), termOf("Cut") }, { "cat" }, 0.5f, "Bat" },
            { "the closer term wins", { termOf("Cab"), termOf("Cats") }, { "cat" }, 0.5f, "Cats" },
        },
        false);
}

TEST(VocabularyRescorerTermCentric, ReplacementsReportWhatTheyReplaced)
{
    const Strings words { "night", "light", "show" };
    const auto output = rescore(neutralRescorer({ termOf("Nightlight") }, words), words, 0.6f);
    // The two words form one replacement whose originalWord keeps the space between them.
    ASSERT_EQ(output.replacements.size(), 1u);
    const auto& replacement = output.replacements[0];
    EXPECT_EQ(output.text, "Nightlight show");
    EXPECT_EQ(replacement.originalWord, "night light");
    EXPECT_EQ(replacement.replacementWord, "Nightlight");
    EXPECT_EQ(replacement.reason.rfind("CTC-vs-CTC (multi-word): 'Nightlight'=", 0), 0u) << replacement.reason;
}

TEST(VocabularyRescorerTermCentric, NothingToWorkOnGivesTheInputBack)
{
    const auto rescorer = neutralRescorer({ termOf("Kubernetes") }, { "kubernetis" });
    const auto frames = PeakedLogProbs::rows(8, kWidth, {});
    // Timings holding only <blank> and <pad> yield no words, like an empty timing list.
    const std::vector<TokenTiming> blanks { { "<blank>", 0, 0.0, 0.1, 1 }, { "<pad>", 0, 0.1, 0.2, 1 } };
    const struct {
        const char* name;
        std::vector<TokenTiming> timings;
        VocabularyRescorer::Frames frames;
    } cases[] = {
        { "no timings", {}, frames },
        { "only blanks", blanks, frames },
        { "no frames", timingsOf({ "kubernetis" }), {} },
    };
    for (const auto& c : cases) {
        for (const bool useBKTree : { false, true }) {
            // A copy is made per mode so the shared rescorer keeps useBKTree off for the next
            // case.
            auto modes = rescorer;
            modes.useBKTree = useBKTree;
            // In every case and both modes the output is the input text, with no replacements and
            // wasModified false.
            EXPECT_EQ(modes.ctcTokenRescore("kubernetis", c.timings, c.frames, kPassFrameDuration, 3.0f, 0.5, 0.5f),
                (VocabularyRescorer::RescoreOutput { "kubernetis", {}, false }))
                << c.name << useBKTree;
        }
    }
}

TEST(VocabularyRescorerWordCentric, EachWordIsSearchedWithTheWordsAfterIt)
{
    // These run with useBKTree set and no bkTree built. Unlike the term-centric pass, a form that
    // is the term's own alias ('kubernete') is still replaced by that term, while another term's
    // form is not. 'in voyse' against 'In Voice' stays below the 0.85 stopword bar.
    expectCases(
        {
            { "a close word is replaced", { termOf("Kubernetes") }, { "use", "kubernetis", "daily" }, 0.5f,
                "use Kubernetes daily" },
            { "a split word is joined", { termOf("Nightlight") }, { "the", "night", "light" }, 0.6f, "the Nightlight" },
            { "the span already reads as the term", { termOf("Kubernetes") }, { "kubernetes" }, 0.5f, "" },
            { "another term's form is left alone", { termOf("Kubernetes"), termOf("Kubernete") }, { "kubernete" }, 0.5f,
                "" },
            { "the term's own alias goes on", { termOf("Kubernetes", Strings { "kubernete" }) }, { "kubernete" }, 0.5f,
                "Kubernetes" },
            { "a lone stopword is never replaced", { termOf("Thee") }, { "the" }, 0.5f, "" },
            { "a span with a stopword needs 0.85", { termOf("In Voice") }, { "in", "voyse" }, 0.6f, "" },
            { "a multi-word term replaces its span", { termOf("New York") }, { "in", "new", "yorke" }, 0.5f,
                "in New York" },
        },
        true);
}

TEST(VocabularyRescorerEntry, AsCreatedTheTermCentricPassRuns)
{
    std::vector<std::string> headers;
    // Only pass headers are captured; the sink is cleared at the end because it refers to
    // `headers`.
    AppLogger::setSystemLogSink({ [](const std::string&, const std::string&, AppLogger::SystemLogType) { return true; },
        [&](const std::string&, const std::string&, AppLogger::SystemLogType, const std::string& message) {
            if (message.starts_with("=== VocabularyRescorer")) {
                headers.push_back(message);
            }
        } });
    const Strings words { "kubernetis" };
    auto rescorer = neutralRescorer({ termOf("Kubernetes") }, words);
    rescorer.debugMode = true;
    // The three runs expect, in order: the term-centric header with useBKTree off, the
    // word-centric header with useBKTree on before any bkTree exists, and word-centric again once
    // a BKTree is built over the vocabulary terms.
    rescore(rescorer, words, 0.5f);
    rescorer.useBKTree = true;
    rescore(rescorer, words, 0.5f);
    rescorer.bkTree = std::make_shared<BKTree>(rescorer.vocabulary.terms);
    const auto withTree = rescore(rescorer, words, 0.5f);
    AppLogger::setSystemLogSink({});
    EXPECT_EQ(withTree.text, "Kubernetes");
    EXPECT_EQ(headers,
        (Strings { "=== VocabularyRescorer (Constrained CTC - Term-Centric) ===",
            "=== VocabularyRescorer (Constrained CTC - Word-Centric) ===",
            "=== VocabularyRescorer (Constrained CTC - Word-Centric) ===" }));
}
