/*
 * Tests the acoustic comparison in VocabularyRescorer::evaluateCTCMatch. It scores a transcript
 * phrase and a vocabulary term against CTC log-probability frames in a window around the phrase's
 * timed span, adds a bonus to the term, and replaces the phrase only when the boosted term scores
 * strictly higher. The helpers build frame grids, a candidate with a fixed similarity of 0.8, and
 * a rescorer whose tokenizer is a lookup table from phrase text to token ids, so each case
 * controls exactly which cells each side can use. Other cases cover the adaptive bonus, window
 * clipping, missing tokens, broken times, capitalisation of the replacement and the debug trace
 * written through AppLogger.
 */
#include "Murmuro/testing/RescoringFixtures.h"
#include "Murmuro/vocabulary/VocabularyRescorer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Murmuro;
using Murmuro::testing::PeakedLogProbs;
using Murmuro::testing::TableCtcTokenizer;

namespace {

using Candidate = VocabularyRescorer::CTCMatchCandidate;
using Frames = VocabularyRescorer::Frames;

// Expected score of a sequence that cannot be placed in the window.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Exact in binary, so frame indices come out as planned.
constexpr double kFrameDuration = 0.0625;

// Rows of `width` entries at -100, with the given cells set.
Frames cells(int frameCount, int width, const std::vector<std::tuple<int, int, float>>& values)
{
    // Every cell outside `values` sits at -100, so a sequence scores well only through the cells a
    // test plants.
    Frames frames(static_cast<std::size_t>(frameCount), std::vector<float>(static_cast<std::size_t>(width), -100.0f));
    // Frame and id are not range-checked, so each must lie below frameCount and width.
    for (const auto& [frame, id, value] : values) {
        frames[static_cast<std::size_t>(frame)][static_cast<std::size_t>(id)] = value;
    }
    return frames;
}

// The candidate always carries similarity 0.8 (printed as sim=0.80 in the debug trace) and word
// indices 0..spanLength-1. `tokens` are the term's token ids; the phrase's ids come from the
// rescorer's tokenizer table.
Candidate candidate(
    std::string phrase, std::string term, std::vector<int> tokens, double start, double end, int spanLength = 1)
{
    std::vector<int> indices;
    for (int i = 0; i < spanLength; ++i) {
        indices.push_back(i);
    }
    return { std::move(phrase), std::move(term), std::move(tokens), 0.8f, spanLength, indices, start, end };
}

VocabularyRescorer rescorerWith(std::map<std::string, std::vector<int>> table)
{
    // No model and an empty vocabulary context are passed; the phrase's token ids are looked up in
    // `table` by phrase text.
    return VocabularyRescorer(nullptr, {}, VocabularyRescorer::Config::defaultConfig(),
        std::make_shared<TableCtcTokenizer>(std::move(table)));
}

} // namespace

TEST(VocabularyRescorerMatch, LongerTermsGetALargerBonus)
{
    // The expected values fit a multiplier of 1 + 0.3·log2(tokens/3) above three tokens and 1 at
    // or below. For example, 6 tokens give 3.0·1.3 = 3.9 and 12 give 3.0·1.6 = 4.8, while the
    // fixed config returns the base 3.0 whatever the count.
    const auto adaptive = VocabularyRescorer::Config::defaultConfig();
    EXPECT_EQ(adaptive, (VocabularyRescorer::Config { true, 3 }));
    const VocabularyRescorer::Config fixed { false, 3 };
    const struct {
        VocabularyRescorer::Config config;
        int tokens;
        float bonus;
    } cases[] = {
        { adaptive, 1, 3.0f },
        { adaptive, 3, 3.0f },
        { adaptive, 6, 3.0f * 1.3f },
        { adaptive, 12, 3.0f * 1.6f },
        { fixed, 12, 3.0f },
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(c.config.adaptiveCbw(3.0f, c.tokens), c.bonus) << c.tokens;
    }
}

TEST(VocabularyRescorerMatch, TheTermWinsWhenItsBoostedScoreBeatsThePhrase)
{
    // Four term tokens at -4.20 each against the phrase's one token at -1.10.
    const Frames frames
        = cells(10, 6, { { 2, 0, -4.2f }, { 3, 1, -4.2f }, { 4, 2, -4.2f }, { 5, 3, -4.2f }, { 3, 4, -1.1f } });
    // The phrase 'cubes' maps to token 4, planted at frame 3 with -1.10. The term's tokens 0–3 sit
    // in order at frames 2–5, inside the span 0.1–0.3 s (frames 1.6–4.8), and the 0.5 s margin
    // widens the window over all ten frames.
    const auto rescorer = rescorerWith({ { "cubes", { 4 } } });
    const auto result = rescorer.evaluateCTCMatch(
        candidate("cubes", "Kubectl", { 0, 1, 2, 3 }, 0.1, 0.3), frames, kFrameDuration, 3.0f, 0.5);
    // Trace: the term scores -4.20 (the debug test shows this, not a sum of the four cells), and
    // the four-token bonus is 3.0·(1 + 0.3·log2(4/3)) ≈ 3.374. That gives -0.826, which beats
    // -1.10.
    EXPECT_TRUE(result.shouldReplace);
    EXPECT_FLOAT_EQ(result.originalScore, -1.1f);
    EXPECT_NEAR(result.boostedVocabScore, -0.826f, 0.001f);
    EXPECT_EQ(result.replacement, "Kubectl");
    EXPECT_EQ(result.reason, "CTC-vs-CTC: 'Kubectl'=-0.83 > 'cubes'=-1.10");
}

TEST(VocabularyRescorerMatch, EqualScoresKeepTheWords)
{
    // Term token 0 at frame 1 and phrase token 1 at frame 2 both score -2.0. With a zero bonus the
    // scores tie, and a tie keeps the original words, so replacement needs a strictly higher
    // score.
    const Frames frames = cells(6, 3, { { 1, 0, -2.0f }, { 2, 1, -2.0f } });
    const auto rescorer = rescorerWith({ { "word", { 1 } } });
    const auto result
        = rescorer.evaluateCTCMatch(candidate("word", "Term", { 0 }, 0.0, 0.3), frames, kFrameDuration, 0.0f, 0.5);
    EXPECT_EQ(result.boostedVocabScore, result.originalScore);
    EXPECT_FALSE(result.shouldReplace);
}

TEST(VocabularyRescorerMatch, WhatCannotBePlacedInTheWindowScoresNegativeInfinity)
{
    // Three frames: a four-token term never fits; a four-token phrase neither.
    const Frames frames = PeakedLogProbs::rows(3, 6, {});
    // The 0.5 s margin would reach past frame 2, so the window is clipped to the three frames that
    // exist.
    const auto rescorer = rescorerWith({ { "short", { 4 } }, { "long", { 1, 2, 3, 4 } } });

    const auto longTerm = rescorer.evaluateCTCMatch(
        candidate("short", "Longterm", { 0, 1, 2, 3 }, 0.0, 0.15), frames, kFrameDuration, 3.0f, 0.5);
    // A -inf term never replaces, whatever the bonus.
    EXPECT_EQ(longTerm.boostedVocabScore, -kInfinity);
    EXPECT_FALSE(longTerm.shouldReplace);

    const auto longPhrase
        = rescorer.evaluateCTCMatch(candidate("long", "Tiny", { 0 }, 0.0, 0.15), frames, kFrameDuration, 3.0f, 0.5);
    // A -inf phrase loses to any finite term score, so the one-token term replaces it and the
    // reason prints the phrase score as -inf.
    EXPECT_EQ(longPhrase.originalScore, -kInfinity);
    EXPECT_TRUE(longPhrase.shouldReplace);
    EXPECT_EQ(longPhrase.reason.substr(longPhrase.reason.size() - 11), "'long'=-inf");
}

TEST(VocabularyRescorerMatch, TheWindowIsTheSpanWidenedByTheMarginWithinTheFrames)
{
    // The margin is 0.25 s = 4 frames; the term's one token peaks at one
    // frame, the phrase's token is middling everywhere.
    const auto rescorer = rescorerWith({ { "word", { 1 } } });
    // Span 0.5–0.625 s is frames 8–10. Widened by 4 frames each way, the window runs from frame 4
    // to frame 13, so peaks at 4 and 13 count and peaks at 3 and 14 fall outside. The clipped
    // cases put the span at frames 0–1 and 18–19 of 20.
    const struct {
        const char* name;
        double start;
        double end;
        int peakFrame;
        bool replaced;
    } cases[] = {
        { "clipped at frame 0", 0.0, 0.0625, 0, true },
        { "clipped at the last frame", 1.125, 1.1875, 19, true },
        { "inside the margin before", 0.5, 0.625, 4, true },
        { "beyond the margin before", 0.5, 0.625, 3, false },
        { "inside the margin after", 0.5, 0.625, 13, true },
        { "beyond the margin after", 0.5, 0.625, 14, false },
    };
    for (const auto& c : cases) {
        // Term token 0 scores -0.1 at the peak and -100 elsewhere, while phrase token 1 is -50 on
        // every row. With a zero bonus the term wins exactly when its peak lies in the window.
        Frames frames = cells(20, 3, { { c.peakFrame, 0, -0.1f } });
        for (auto& row : frames) {
            row[1] = -50.0f;
        }
        const auto result = rescorer.evaluateCTCMatch(
            candidate("word", "Term", { 0 }, c.start, c.end), frames, kFrameDuration, 0.0f, 0.25);
        EXPECT_EQ(result.shouldReplace, c.replaced) << c.name;
    }
}

TEST(VocabularyRescorerMatch, WithoutTokensForThePhraseNothingIsReplaced)
{
    const Frames frames = PeakedLogProbs::rows(10, 3, { { 2, 0 } });
    // With a null tokenizer the phrase stays at -inf, yet the term is still scored and named as
    // the replacement while shouldReplace stays false.
    const VocabularyRescorer withoutTokenizer(nullptr, {}, VocabularyRescorer::Config::defaultConfig(), nullptr);
    const auto noTokenizer = withoutTokenizer.evaluateCTCMatch(
        candidate("word", "Term", { 0 }, 0.0, 0.2), frames, kFrameDuration, 3.0f, 0.5);
    EXPECT_FALSE(noTokenizer.shouldReplace);
    EXPECT_EQ(noTokenizer.reason, "No tokenizer available");
    EXPECT_EQ(noTokenizer.originalScore, -kInfinity);
    EXPECT_GT(noTokenizer.boostedVocabScore, -0.01f);
    EXPECT_EQ(noTokenizer.replacement, "Term");

    // An empty table yields no tokens for 'word', which is reported with its own reason, separate
    // from the missing tokenizer.
    const auto noTokens = rescorerWith({}).evaluateCTCMatch(
        candidate("word", "Term", { 0 }, 0.0, 0.2), frames, kFrameDuration, 3.0f, 0.5);
    EXPECT_FALSE(noTokens.shouldReplace);
    EXPECT_EQ(noTokens.reason, "Empty tokens for original phrase");
}

TEST(VocabularyRescorerMatch, BrokenTimesNeverReplace)
{
    const Frames frames = PeakedLogProbs::rows(10, 3, { { 2, 0 } });
    const auto rescorer = rescorerWith({ { "word", { 1 } } });
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double huge = std::numeric_limits<double>::max();
    // Each case breaks the time-to-frame conversion: a NaN start, a zero, negative or NaN frame
    // duration, an end whose frame index overflows with a tiny duration, or a span covering the
    // whole double range. None may produce a replacement.
    const struct {
        double start;
        double end;
        double frameDuration;
    } cases[] = { { nan, 0.2, kFrameDuration }, { 0.0, 0.2, 0.0 }, { 0.0, 0.2, -0.0625 }, { 0.0, huge, 1e-300 },
        { -huge, huge, kFrameDuration }, { 0.0, 0.2, nan } };
    for (const auto& c : cases) {
        const auto result = rescorer.evaluateCTCMatch(
            candidate("word", "Term", { 0 }, c.start, c.end), frames, c.frameDuration, 3.0f, 0.5);
        EXPECT_FALSE(result.shouldReplace) << c.start << " " << c.end << " " << c.frameDuration;
    }
}

TEST(VocabularyRescorerMatch, MultiWordSpansSayTheyAre)
{
    const Frames frames = PeakedLogProbs::rows(10, 4, { { 2, 0 } });
    const auto rescorer = rescorerWith({ { "Pie", { 1 } }, { "torch", { 2 } } });
    // spanLength 2 makes this a two-word span; the replacement 'pytorch' takes its capital from
    // 'Pie', and the reason carries the multi-word tag.
    const auto result = rescorer.evaluateCTCMatch(
        candidate("Pie torch", "pytorch", { 0 }, 0.0, 0.3, 2), frames, kFrameDuration, 3.0f, 0.5);
    EXPECT_TRUE(result.shouldReplace);
    EXPECT_EQ(result.replacement, "Pytorch");
    EXPECT_EQ(result.reason.rfind("CTC-vs-CTC (multi-word): '", 0), 0u) << result.reason;
}

TEST(VocabularyRescorerMatch, ACapitalisedFirstWordCapitalisesALowerCaseTerm)
{
    // The first letter of the term is raised only when it is lower-case and the original starts
    // with an upper-case letter. A term already starting upper-case is kept, empty strings pass
    // through, and a leading digit changes nothing. The É row shows the rule also applies beyond
    // ASCII.
    const struct {
        const char* original;
        const char* replacement;
        const char* expected;
    } cases[] = {
        { "Pie", "pytorch", "Pytorch" },
        { "nvidia", "NVIDIA", "NVIDIA" },
        { "Hello", "API", "API" },
        { "", "api", "api" },
        { "Hello", "", "" },
        { "\u00C9cole", "\u00E9cole", "\u00C9cole" },
        { "1st", "pytorch", "pytorch" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VocabularyRescorer::preserveCapitalization(c.original, c.replacement), c.expected) << c.original;
    }
}

TEST(VocabularyRescorerMatch, DebugTracesFollowTheVerdict)
{
    std::vector<std::string> lines;
    // The first lambda accepts every message; the second keeps only messages logged under the
    // VocabularyRescorer category, so other logging cannot disturb the comparison.
    AppLogger::setSystemLogSink({ [](const std::string&, const std::string&, AppLogger::SystemLogType) { return true; },
        [&](const std::string&, const std::string& category, AppLogger::SystemLogType, const std::string& message) {
            if (category == "VocabularyRescorer") {
                lines.push_back(message);
            }
        } });
    const Frames frames
        = cells(10, 6, { { 2, 0, -4.2f }, { 3, 1, -4.2f }, { 4, 2, -4.2f }, { 5, 3, -4.2f }, { 3, 4, -1.1f } });
    auto rescorer = rescorerWith({ { "cubes", { 4 } } });
    rescorer.evaluateCTCMatch(
        candidate("cubes", "Kubectl", { 0, 1, 2, 3 }, 0.1, 0.3), frames, kFrameDuration, 3.0f, 0.5);
    // With debugMode off, evaluateCTCMatch logs nothing.
    EXPECT_TRUE(lines.empty());

    rescorer.debugMode = true;
    rescorer.evaluateCTCMatch(
        candidate("cubes", "Kubectl", { 0, 1, 2, 3 }, 0.1, 0.3), frames, kFrameDuration, 3.0f, 0.5);
    // The sink is cleared before asserting, because it captures `lines` by reference and must not
    // outlive this test.
    AppLogger::setSystemLogSink({});
    // The trace gives the similarity, the span, each side's CTC score, the adaptive bonus with its
    // base and token count, and the verdict: -4.20 + 3.37 = -0.83.
    EXPECT_EQ(lines,
        (std::vector<std::string> { "  'cubes' vs 'Kubectl' (sim=0.80, span=1)", "    TDT span: [0.10-0.30s]",
            "    CTC('cubes'): -1.10", "    CTC('Kubectl'): -4.20 + cbw=adaptive=3.37 (base=3.0, tokens=4) = -0.83",
            "    -> REPLACE (vocab > original)" }));
}
