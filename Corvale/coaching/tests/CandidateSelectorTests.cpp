/*
 * Checks CandidateSelector's scoring, thresholds, turn filtering, excerpt cutting and selection
 * against fixed inputs. Turns from turnSaying carry real text, so assess computes their score.
 * Candidates from candidate carry a score set directly and a start time in seconds, so select and
 * diversify are tested on score and time. The fixture holds one LocalScreeningRules that tests
 * change through setLocalRules, and scoreOf runs assess on a single turn under those rules.
 */
#include "Corvale/coaching/CandidateSelector.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>

using namespace Corvale;
using Level = CandidateSelector::SignalLevel;

namespace {

// Whole milliseconds after a fixed day in 2023.
Platform::json::Date at(double seconds)
{
    // Rounds to whole milliseconds, so at(0.0004) equals at(0). Negative seconds give dates before
    // the base, which the far-apart test uses.
    return Platform::json::Date {} + std::chrono::seconds(1'700'000'000)
        + std::chrono::milliseconds(std::llround(seconds * 1'000));
}

SpeechTurn turnSaying(const QString& text, std::int64_t durationMilliseconds = 600'000, double startSeconds = 0)
{
    // The default ten-minute duration keeps the pace low: 40 words in 600 s are 4 words a minute.
    return SpeechTurn { Platform::Uuid::random(), at(startSeconds), durationMilliseconds, text, std::nullopt };
}

CandidateMoment candidate(double score, double startSeconds = 0)
{
    // Every candidate says "text" for one second with zeroed metrics; its score is given, not
    // computed from them.
    const SpeechTurn turn = turnSaying("text", 1'000, startSeconds);
    return CandidateMoment { turn.id, turn, SpeechMetrics {}, score, turn.text };
}

std::vector<Platform::Uuid> idsOf(const std::vector<CandidateMoment>& candidates)
{
    std::vector<Platform::Uuid> ids;
    for (const CandidateMoment& c : candidates) {
        ids.push_back(c.id);
    }
    return ids;
}

// Fails only where a later score is greater than the one before it. Comparisons with NaN are
// false, so NaN scores never fail it.
bool orderedByScore(const std::vector<CandidateMoment>& candidates)
{
    return std::is_sorted(candidates.begin(), candidates.end(),
        [](const CandidateMoment& a, const CandidateMoment& b) { return a.score > b.score; });
}

// Every test starts from the default rules; changes add up.
class CandidateSelectorTest : public ::testing::Test {
protected:
    // Changes add to rules_ instead of starting from the defaults, so a later call sees every
    // earlier change.
    void setLocalRules(const std::function<void(LocalScreeningRules&)>& change) { change(rules_); }

    double scoreOf(const SpeechTurn& turn) const
    {
        const std::vector<CandidateMoment> candidates = CandidateSelector::assess({ turn }, rules_);
        // NaN when assess drops the turn. An expected number never equals NaN, so the test fails
        // instead of reading an empty vector.
        return candidates.size() == 1 ? candidates.front().score : std::numeric_limits<double>::quiet_NaN();
    }

    LocalScreeningRules rules_;
};

} // namespace

TEST(CandidateSelectorSignalLevel, FollowsTheThresholds)
{
    // Strong from 3 up, uncertain from 1 to just under 3, clear below 1; NaN is clear.
    const std::pair<double, Level> cases[] = {
        { 3.0, Level::strong },
        { 120.0, Level::strong },
        { 2.999, Level::uncertain },
        { 1.0, Level::uncertain },
        { 0.999, Level::clear },
        { -4.0, Level::clear },
        { std::numeric_limits<double>::quiet_NaN(), Level::clear },
    };
    for (const auto& [score, level] : cases) {
        EXPECT_EQ(CandidateSelector::signalLevel(score), level) << score;
        // The candidate overload must agree with the score overload for the same value.
        EXPECT_EQ(CandidateSelector::signalLevel(candidate(score)), level) << score;
    }
}

TEST_F(CandidateSelectorTest, ScoresTheWorkedExamplesUnderTheDefaultPolicy)
{
    // 40 words in two sentences of 20, two fillers, one clause marker, 150 words a minute.
    const SpeechTurn fillers = turnSaying(
        "Um we should move the launch to next week because the review found two small problems in the release notes. "
        "Um the team can fix them quickly and we will share a new build with every customer on the list.",
        16'000);
    // Exact equality is used where the expected score is a sum of binary fractions; the pace case
    // below uses EXPECT_NEAR.
    EXPECT_EQ(scoreOf(fillers), 7.25);
    EXPECT_EQ(CandidateSelector::signalLevel(scoreOf(fillers)), Level::strong);

    const SpeechTurn hedge = turnSaying("Perhaps we could move the meeting to Friday this time.", 4'000);
    EXPECT_EQ(scoreOf(hedge), 2.5);

    EXPECT_EQ(scoreOf(turnSaying("We ship on Monday.", 2'000)), 0.0);
    // Four words in one second are 240 a minute, against 120 at two seconds, which lifts the score
    // from 0 into the uncertain band.
    const double fast = scoreOf(turnSaying("We ship on Monday.", 1'000));
    EXPECT_NEAR(fast, 55.0 / 45.0, 1e-12);
    EXPECT_EQ(CandidateSelector::signalLevel(fast), Level::uncertain);
}

TEST_F(CandidateSelectorTest, BoundsTheLengthSentenceClauseAndPaceTerms)
{
    // words(n) yields n copies of "word" ending in one period, which makes one sentence of n
    // words.
    const auto words = [](int count) { return QString("word ").repeated(count).trimmed() + "."; };
    // The sentence term steps up by 1 at 32, 40 and 48 words and stays there up to 200. Two clause
    // markers add 1, three add 2 and five add 3. The extra 1/12 appears with five words at the
    // ten-minute default duration.
    const std::pair<SpeechTurn, double> cases[] = {
        { turnSaying(words(5)), 1.0 / 12.0 },
        { turnSaying(words(31)), 1.25 },
        { turnSaying(words(32)), 2.25 },
        { turnSaying(words(39)), 2.25 },
        { turnSaying(words(40)), 3.25 },
        { turnSaying(words(48)), 4.25 },
        { turnSaying(words(200)), 4.25 },
        { turnSaying("if when"), 1.0 },
        { turnSaying("if when unless"), 2.0 },
        { turnSaying("if when unless since while"), 3.0 + 1.0 / 12.0 },
        // 4 words in 0.4 seconds still count as 0.6 seconds: 400 a minute, capped at level 2.
        { turnSaying("We ship on Monday.", 400), 2.0 },
    };
    for (const auto& [turn, expected] : cases) {
        EXPECT_DOUBLE_EQ(scoreOf(turn), expected) << turn.text.toStdString();
    }
}

TEST_F(CandidateSelectorTest, FeedbackWeightsScaleOnlyTheirOwnSignal)
{
    // One filler and one hedge score 3 and 2 under default weights, so each case shows which term
    // a weight scales.
    const SpeechTurn turn = turnSaying("um perhaps");
    // Pairs are (importance, accuracy) for fluencyFillers. 40 gives 1.4, 100 is clamped to 1.4,
    // -80 and -80 give 0.5 × 0.5, and accuracy -20 gives 0.8. The hedge term stays 2 throughout.
    const std::pair<std::pair<std::int64_t, std::int64_t>, double> cases[] = {
        { { 0, 0 }, 3.0 + 2.0 },
        { { 40, 0 }, 3.0 * 1.4 + 2.0 },
        { { 100, 0 }, 3.0 * 1.4 + 2.0 },
        { { -80, -80 }, 3.0 * 0.25 + 2.0 },
        { { 0, -20 }, 3.0 * 0.8 + 2.0 },
    };
    for (const auto& [weights, expected] : cases) {
        // Each pass overwrites the same two keys, so an earlier case leaves nothing behind.
        setLocalRules([&](LocalScreeningRules& rules) {
            rules.importanceByType["fluencyFillers"] = weights.first;
            rules.accuracyByType["fluencyFillers"] = weights.second;
        });
        EXPECT_DOUBLE_EQ(scoreOf(turn), expected) << weights.first << " " << weights.second;
    }
    // Replacing the whole map drops the earlier fluencyFillers weights. Importance -50 halves the
    // hedge signal of 4, and the filler signal of 0.5 is kept unscaled.
    setLocalRules([](LocalScreeningRules& rules) {
        rules.fillerSignal = 0.5;
        rules.hedgeSignal = 4.0;
        rules.importanceByType = { { "fluencyFillers", 0 }, { "confidenceHedging", -50 } };
        rules.accuracyByType.clear();
    });
    EXPECT_DOUBLE_EQ(scoreOf(turn), 0.5 + 4.0 * 0.5);
}

TEST_F(CandidateSelectorTest, AssessDropsRefusedAndDuplicateTurnsAndKeepsTurnOrder)
{
    // Expected survivors are the first turn, the first mail turn and the empty turn. The key turn
    // is refused, the case and whitespace variant of the first turn is a duplicate, and the blank
    // turn is dropped while the empty one before it is kept.
    const std::vector<SpeechTurn> turns {
        turnSaying("We ship today."),
        turnSaying("my key is sk-abcdef123456"),
        turnSaying("  we SHIP today.\n"),
        turnSaying("Mail ann@example.com"),
        // Redacts to the same wording as the turn before.
        turnSaying("mail BOB@example.org"),
        turnSaying(""),
        turnSaying("   "),
    };
    const std::vector<CandidateMoment> candidates = CandidateSelector::assess(turns, rules_);
    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_EQ(candidates[0].id, turns[0].id);
    EXPECT_EQ(candidates[0].turn, turns[0]);
    EXPECT_EQ(candidates[1].id, turns[3].id);
    EXPECT_EQ(candidates[1].redactedText, "Mail [EMAIL]");
    // The candidate keeps the original turn; only redactedText carries the placeholder.
    EXPECT_EQ(candidates[1].turn.text, "Mail ann@example.com");
    EXPECT_EQ(candidates[2].id, turns[5].id);
}

TEST_F(CandidateSelectorTest, CutsTheExcerptAt360UserPerceivedCharacters)
{
    // Three units per repeat, 120 repeats: exactly 360 characters, which are kept whole.
    const QString ascii = QString("ab ").repeated(120);
    // 360 user-perceived characters in 540 UTF-16 units.
    const QString accented = QString::fromUtf8("e\u0301 ").repeated(180);
    // A character past 360 is replaced by U+2026. The emoji with its skin-tone modifier counts as
    // one character, so it is the 361st and is cut.
    const std::pair<QString, QString> cases[] = {
        { ascii, ascii },
        { ascii + "c", ascii + QChar(0x2026) },
        { accented, accented },
        { accented + "x", accented + QChar(0x2026) },
        { accented + QString::fromUtf8("\U0001F44D\U0001F3FD"), accented + QChar(0x2026) },
    };
    for (const auto& [text, expected] : cases) {
        const std::vector<CandidateMoment> candidates = CandidateSelector::assess({ turnSaying(text) }, rules_);
        ASSERT_EQ(candidates.size(), 1u);
        EXPECT_EQ(candidates.front().redactedText, expected) << text.size();
    }
}

TEST_F(CandidateSelectorTest, SelectPrefersStrongCandidatesAndNeverTakesClearOnes)
{
    // Zero or negative places give nothing, even for a strong candidate.
    EXPECT_TRUE(CandidateSelector::select(std::vector { candidate(5) }, 0, rules_).empty());
    EXPECT_TRUE(CandidateSelector::select(std::vector { candidate(5) }, -3, rules_).empty());

    // With three strong candidates for three places, the 2.99 one is left out, and the result runs
    // by score: 7, 4, 3.
    const std::vector<CandidateMoment> enoughStrong { candidate(2.99), candidate(3.0), candidate(7), candidate(4) };
    const std::vector<CandidateMoment> strongOnly = CandidateSelector::select(enoughStrong, 3, rules_);
    EXPECT_EQ(idsOf(strongOnly), (std::vector { enoughStrong[2].id, enoughStrong[3].id, enoughStrong[1].id }));

    std::vector<CandidateMoment> mixed;
    for (int i = 0; i < 5; ++i) {
        // Five strong scores from 3 to 7 a minute apart, then ten uncertain ones from 1.0 to 1.9
        // starting at 1000 s, and one clear 0.5.
        mixed.push_back(candidate(3 + i, i * 60));
    }
    for (int i = 0; i < 10; ++i) {
        mixed.push_back(candidate(1 + i * 0.1, 1'000 + i * 60));
    }
    mixed.push_back(candidate(0.5, 5'000));
    const std::vector<CandidateMoment> picked = CandidateSelector::select(mixed, 8, rules_);
    ASSERT_EQ(picked.size(), 8u);
    EXPECT_TRUE(orderedByScore(picked));
    const auto levels = [](const std::vector<CandidateMoment>& candidates, Level level) {
        return std::count_if(candidates.begin(), candidates.end(),
            [&](const CandidateMoment& c) { return CandidateSelector::signalLevel(c) == level; });
    };
    EXPECT_EQ(levels(picked, Level::strong), 5);
    EXPECT_EQ(levels(picked, Level::uncertain), 3);

    // Even with 100 places the clear candidate stays out: 5 + 10 = 15.
    EXPECT_EQ(CandidateSelector::select(mixed, 100, rules_).size(), 15u);
}

TEST_F(CandidateSelectorTest, DiversifyWithOnePlaceTakesTheLatestCandidate)
{
    // With one place, the candidate at 500 s is the latest, so it wins over the 9 at 0 s.
    const std::vector<CandidateMoment> candidates { candidate(9, 0), candidate(1, 500), candidate(5, 100) };
    EXPECT_EQ(idsOf(CandidateSelector::diversify(candidates, 1, rules_)), std::vector { candidates[1].id });
    EXPECT_TRUE(CandidateSelector::diversify(candidates, 0, rules_).empty());
    // No more candidates than places: all of them by score.
    EXPECT_EQ(idsOf(CandidateSelector::diversify(candidates, 3, rules_)),
        (std::vector { candidates[0].id, candidates[2].id, candidates[1].id }));
}

TEST_F(CandidateSelectorTest, DiversifySpreadsFortyPicksOverTheWindows)
{
    // Ten 15-minute windows of ten turns each; turn j of window w scores 10w + j,
    // so a plain top 40 would take the four latest windows whole.
    std::vector<CandidateMoment> candidates;
    std::map<std::pair<int, int>, Platform::Uuid> ids;
    for (int w = 0; w < 10; ++w) {
        for (int j = 0; j < 10; ++j) {
            // Window w runs from w × 900 s to w × 900 + 90 s, so its ten turns share one 15-minute
            // window.
            candidates.push_back(candidate(10 * w + j, w * 900 + j * 10));
            ids.emplace(std::pair { w, j }, candidates.back().id);
        }
    }
    std::set<Platform::Uuid> expected;
    // The four latest turns.
    for (int j = 6; j < 10; ++j) {
        expected.insert(ids.at({ 9, j }));
    }
    // Rotation, latest window first, up to 30: the best two of every other
    // window, then the third best of windows 8 down to 1.
    for (int w = 0; w < 9; ++w) {
        expected.insert(ids.at({ w, 9 }));
        expected.insert(ids.at({ w, 8 }));
        if (w >= 1) {
            expected.insert(ids.at({ w, 7 }));
        }
    }
    // Four recent picks, plus 18 and 8 from the rotation.
    ASSERT_EQ(expected.size(), 30u);
    // The ten best of the rest.
    for (int j = 0; j < 6; ++j) {
        expected.insert(ids.at({ 9, j }));
    }
    for (int j = 3; j < 7; ++j) {
        expected.insert(ids.at({ 8, j }));
    }

    const std::vector<CandidateMoment> picked = CandidateSelector::diversify(candidates, 40, rules_);
    ASSERT_EQ(picked.size(), 40u);
    EXPECT_TRUE(orderedByScore(picked));
    const std::vector<Platform::Uuid> pickedIDs = idsOf(picked);
    // Compared as sets, since orderedByScore already checks the order.
    EXPECT_EQ(std::set(pickedIDs.begin(), pickedIDs.end()), expected);
}

TEST_F(CandidateSelectorTest, NoMoreThanFourRecentPicksHoweverManyPlaces)
{
    // A hundred turns a second apart, the later the weaker: the last ten get
    // in only as recent picks, of which a tenth of the places are allowed up
    // to four.
    std::vector<CandidateMoment> candidates;
    // Scores fall from 100 to 1 as start times rise from 0 to 99 s.
    for (int i = 0; i < 100; ++i) {
        candidates.push_back(candidate(100 - i, i));
    }
    for (const int places : { 40, 50, 60, 90 }) {
        // A tenth of 40 places is 4. 50, 60 and 90 places would give 5, 6 and 9, yet the expected
        // count stays 4.
        const std::vector<CandidateMoment> picked = CandidateSelector::diversify(candidates, places, rules_);
        ASSERT_EQ(picked.size(), static_cast<std::size_t>(places));
        const auto recent = std::count_if(picked.begin(), picked.end(), [&](const CandidateMoment& c) {
            return std::find_if(candidates.begin() + 90, candidates.end(), [&](const CandidateMoment& late) {
                return late.id == c.id;
            }) != candidates.end();
        });
        EXPECT_EQ(recent, 4) << places << " places";
        // The latest turn scores lowest of all, so sorting by score puts it last.
        EXPECT_EQ(picked.back().id, candidates[99].id) << places << " places";
    }
}

TEST_F(CandidateSelectorTest, WindowsAreAtLeastAMinuteLong)
{
    // Under one-minute windows B, G, E and C share a window and D and A the
    // first one; half-minute windows would split off E and C, and 15-minute
    // windows hold everything.
    const std::vector<CandidateMoment> candidates {
        candidate(0.5, 0),
        candidate(0.6, 5),
        candidate(9, 61),
        candidate(8, 62),
        candidate(2, 95),
        candidate(1, 100),
    };
    // Candidate A, the 0.5 at 0 s, is clear and unnamed.
    const Platform::Uuid d = candidates[1].id, b = candidates[2].id, g = candidates[3].id, e = candidates[4].id,
                         c = candidates[5].id;
    // Settings of 0, 30 and 60 s give the same picks. With 900 s, E takes D's place.
    const std::pair<std::int64_t, std::vector<Platform::Uuid>> cases[] = {
        { 0, { b, g, c, d } },
        { 30, { b, g, c, d } },
        { 60, { b, g, c, d } },
        { 900, { b, g, e, c } },
    };
    for (const auto& [seconds, expected] : cases) {
        setLocalRules([&](LocalScreeningRules& rules) { rules.timeWindowSeconds = seconds; });
        EXPECT_EQ(idsOf(CandidateSelector::diversify(candidates, 4, rules_)), expected) << seconds;
    }
}

TEST_F(CandidateSelectorTest, EqualScoresKeepTheOrderOfSelection)
{
    // One turn per window, all scoring the same: the recent pick, then the
    // rotation from the latest window, then the fill in input order.
    std::vector<CandidateMoment> candidates;
    for (int i = 0; i < 12; ++i) {
        // 900 s apart, one turn per window.
        candidates.push_back(candidate(5, i * 900));
    }
    // The recent pick is 11 (a tenth of 10 places), the rotation runs 10 down to 5, and the fill
    // is 0, 1, 2 in input order. Equal scores keep that order through the final sort.
    const std::vector<Platform::Uuid> expected { candidates[11].id, candidates[10].id, candidates[9].id,
        candidates[8].id, candidates[7].id, candidates[6].id, candidates[5].id, candidates[0].id, candidates[1].id,
        candidates[2].id };
    EXPECT_EQ(idsOf(CandidateSelector::diversify(candidates, 10, rules_)), expected);
}

TEST_F(CandidateSelectorTest, DiversifyCopesWithNaNScoresAndFarApartDates)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<CandidateMoment> few { candidate(nan, 0), candidate(2, 10), candidate(nan, 20),
        candidate(5, 30) };
    const std::vector<CandidateMoment> sorted = CandidateSelector::diversify(few, 4, rules_);
    // NaN scores go after every number and keep their input order, few[0] before few[2].
    EXPECT_EQ(idsOf(sorted), (std::vector { few[3].id, few[1].id, few[0].id, few[2].id }));

    // More than 292 years apart: too far for one nanosecond tick count.
    const std::vector<CandidateMoment> spread { candidate(4, -7e9), candidate(nan, 0), candidate(6, 7e9),
        candidate(nan, 7.2e9), candidate(1, 5e9), candidate(2, 6e9) };
    const std::vector<CandidateMoment> picked = CandidateSelector::diversify(spread, 3, rules_);
    ASSERT_EQ(picked.size(), 3u);
    // 6 is the highest score, so it sorts first.
    EXPECT_EQ(picked.front().id, spread[2].id);
    EXPECT_TRUE(std::isnan(picked.back().score));
    // spread[3] starts latest, at 7.2e9 s, so it is picked as the recent one despite its NaN
    // score, and it sorts last.
    EXPECT_EQ(picked.back().id, spread[3].id);
}
