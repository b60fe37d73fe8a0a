/*
 * Checks TranscriptSegmentation's text rules and the turn operations built on them. wordCount
 * counts words by a pattern, needsSplitting tests the limits (800 scalars, 1,200 UTF-8 bytes, 120
 * words), and completeSentenceEnds finds the UTF-16 offsets just past each sentence end. parts
 * cuts text within those limits, preferring a sentence end, then whitespace, then a hard cut.
 * split turns a turn into children with duration shares and derived ids. replacing swaps a turn's
 * text for new parts and carries its exclusion to them.
 */
#include "Corvale/capture/TranscriptSegmentation.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace Corvale;
using Segmentation = TranscriptSegmentation;
namespace json = Platform::json;

namespace {

// A fixed parent id keeps derived ids reproducible; a split's first part keeps the parent id, and
// childOne and childTwo are the ids expected for parts 1 and 2.
const Platform::Uuid parentID = *Platform::Uuid::fromString("00000000-0000-4000-8000-00000000000A");
// SHA-256 of "corvale-split-v1:<parent>:<index>", first 16 bytes.
const Platform::Uuid childOne = *Platform::Uuid::fromString("0255DCF0-73F7-8A81-5118-17240BCBA94F");
const Platform::Uuid childTwo = *Platform::Uuid::fromString("6EE1A3C6-459F-E135-99B3-8E27C7B24B1F");

// `count` four-letter words separated by single spaces.
QString words(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i) {
        list << QStringLiteral("wxyz");
    }
    return list.join(QLatin1Char(' '));
}

// Repeats `unit` `count` times to build texts at exact sizes for the limit cases.
QString repeated(const QString& unit, int count)
{
    return unit.repeated(count);
}

// A turn with a fixed start, 10,000 ms by default, parentID and no split source.
SpeechTurn turnWith(const QString& text, std::int64_t duration = 10000, Platform::Uuid id = parentID)
{
    return SpeechTurn { id, json::decodeDate(800000000.5), duration, text, std::nullopt };
}

std::vector<Platform::Uuid> idsOf(const std::vector<SpeechTurn>& turns)
{
    std::vector<Platform::Uuid> ids;
    for (const SpeechTurn& turn : turns) {
        ids.push_back(turn.id);
    }
    return ids;
}

} // namespace

// Apostrophes (straight or curly) and single hyphens keep a word whole, and digits count as words.
// Punctuation alone counts nothing, and a double hyphen splits two words. A CJK run counts as one
// word until CJK punctuation breaks it.
TEST(TranscriptSegmentation, WordCountFollowsTheWordPattern)
{
    const std::pair<QString, std::int64_t> cases[] = {
        { QStringLiteral("It's a well-known fact, isn't it?"), 6 },
        { QString(), 0 },
        { QStringLiteral("?! ... -- ,"), 0 },
        { QString::fromUtf8("don\u2019t stop"), 2 },
        { QStringLiteral("abc--def 'quoted'"), 3 },
        { QString::fromUtf8("好的我们开始吧"), 1 },
        { QString::fromUtf8("好的。我们开始吧！"), 2 },
        { QStringLiteral("route 66 x86-64"), 3 },
    };
    for (const auto& [text, count] : cases) {
        EXPECT_EQ(Segmentation::wordCount(text), count) << text.toStdString();
    }
}

// The emoji cases show the limit counts scalars and bytes, not UTF-16 units: 300 emoji are 600
// units but only 300 scalars and 1,200 bytes.
TEST(TranscriptSegmentation, NeedsSplittingOnlyAboveEachLimit)
{
    const QString emoji = QString::fromUtf8("😀"); // 1 scalar, 2 UTF-16 units, 4 bytes, no word
    const QString han = QString::fromUtf8("中"); // 3 bytes
    const std::tuple<const char*, QString, bool> cases[] = {
        { "800 scalars", repeated(QStringLiteral("a"), 800), false },
        { "801 scalars", repeated(QStringLiteral("a"), 801), true },
        { "1200 bytes", repeated(han, 400), false },
        { "1201+ bytes", repeated(han, 401), true },
        { "1200 bytes outside the BMP", repeated(emoji, 300), false },
        { "1204 bytes outside the BMP", repeated(emoji, 301), true },
        { "120 words", words(120), false },
        { "121 words", words(121), true },
        { "empty", QString(), false },
    };
    for (const auto& [name, text, expected] : cases) {
        EXPECT_EQ(Segmentation::needsSplitting(text), expected) << name;
    }
}

// Offsets come after any closing quote or bracket, such as 15 after `stop."` and 28 after
// `done.)`. Known abbreviations, lone initials, decimals and dots inside a word are not ends. A
// full stop after a number, a run such as "?!", and CJK marks are ends.
TEST(TranscriptSegmentation, CompleteSentenceEnds)
{
    const std::pair<QString, std::set<std::int64_t>> cases[] = {
        { QStringLiteral("He met Dr. Smith. Then he left."), { 17, 31 } },
        { QStringLiteral("J. Smith arrived."), { 17 } },
        { QStringLiteral("the U.S. team"), {} },
        { QStringLiteral("See e.g. this and Mrs. Brown, etc. here"), {} },
        { QStringLiteral("It ends here."), { 13 } },
        { QString::fromUtf8("好的。我们开始吧！"), { 3, 9 } },
        { QString::fromUtf8("他说：「好。」然后"), { 7 } },
        { QStringLiteral("He said \"stop.\" Then (done.) Now"), { 15, 28 } },
        { QStringLiteral("Really?! Yes"), { 8 } },
        { QStringLiteral("Version 2.5 is out"), {} },
        { QStringLiteral("It rose 5. Then"), { 10 } },
        { QStringLiteral("Wait...\nwhat"), { 7 } },
        { QStringLiteral("a.b c"), {} },
        { QString(), {} },
    };
    for (const auto& [text, ends] : cases) {
        EXPECT_EQ(Segmentation::completeSentenceEnds(text), ends) << text.toStdString();
    }
}

// The full stop goes in at index 299, where word 60 ends, giving 650 characters. With words(130),
// 120 words including their trailing space fill exactly 600 units.
TEST(TranscriptSegmentation, PartsPreferSentenceEndsThenWhitespaceThenAHardCut)
{
    QString sentence = words(130);
    sentence.insert(60 * 5 - 1, QLatin1Char('.')); // right after word 60
    const QString han = QString::fromUtf8("中");
    // The second part starts inside the CJK word, so that word counts and
    // the 120th following word no longer fits.
    const QString insideWord = repeated(han, 401) + repeated(QStringLiteral(" ab"), 120);

    struct Case {
        const char* name;
        QString text;
        std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    };
    const Case cases[] = {
        { "empty", QString(), {} },
        { "within limits", QStringLiteral("One short turn. Two."), { { 0, 20 } } },
        { "sentence end after word 60", sentence, { { 0, 300 }, { 300, 650 } } },
        { "120 words then whitespace", words(130), { { 0, 600 }, { 600, 649 } } },
        { "500 CJK characters cut hard", repeated(han, 500), { { 0, 400 }, { 400, 500 } } },
        { "one long Latin word", repeated(QStringLiteral("a"), 801), { { 0, 800 }, { 800, 801 } } },
        { "outside the BMP", repeated(QString::fromUtf8("😀"), 301), { { 0, 600 }, { 600, 602 } } },
        { "part starting inside a word", insideWord, { { 0, 400 }, { 400, 759 }, { 759, 761 } } },
    };
    // Each part must equal its slice of the source and fall within the limits, and together the
    // parts must rebuild the text exactly.
    for (const Case& c : cases) {
        const std::vector<Segmentation::Part> parts = Segmentation::parts(c.text);
        std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
        QString joined;
        for (const Segmentation::Part& part : parts) {
            ranges.emplace_back(part.startUTF16, part.endUTF16);
            EXPECT_EQ(part.text, c.text.mid(part.startUTF16, part.endUTF16 - part.startUTF16)) << c.name;
            EXPECT_FALSE(Segmentation::needsSplitting(part.text)) << c.name;
            joined += part.text;
        }
        EXPECT_EQ(ranges, c.ranges) << c.name;
        EXPECT_EQ(joined, c.text) << c.name;
    }
    // The cut after a sentence end leaves the full stop in part one and starts part two with the
    // space, leaving part two 70 words.
    const std::vector<Segmentation::Part> afterFullStop = Segmentation::parts(sentence);
    EXPECT_TRUE(afterFullStop[0].text.endsWith(QLatin1Char('.')));
    EXPECT_TRUE(afterFullStop[1].text.startsWith(QLatin1Char(' ')));
    EXPECT_EQ(Segmentation::wordCount(afterFullStop[1].text), 70);
    EXPECT_EQ(Segmentation::wordCount(Segmentation::parts(words(130))[0].text), 120);
}

// The children's durations follow their share of UTF-16 units: 10,000 × 600 / 1,000 = 6,000 ms for
// the first part, and the last part gets the rest. A repeated split yields the same ids.
TEST(TranscriptSegmentation, SplitSharesTheDurationAndDerivesStableChildIds)
{
    // 200 words and a full stop: 1000 UTF-16 units, cut after 600.
    const SpeechTurn turn = turnWith(words(200) + QLatin1Char('.'));
    ASSERT_EQ(turn.text.size(), 1000);

    const std::vector<SpeechTurn> children = Segmentation::split(turn);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(idsOf(children), (std::vector { parentID, childOne }));
    EXPECT_EQ(children[0].durationMilliseconds, 6000);
    EXPECT_EQ(children[1].durationMilliseconds, 4000);
    for (const SpeechTurn& child : children) {
        EXPECT_EQ(child.startedAt, turn.startedAt);
    }
    EXPECT_EQ(children[1].splitSource, (SpeechTurnSplitSource { parentID, 1, 2, 600, 1000 }));
    EXPECT_EQ(children[0].text + children[1].text, turn.text);
    EXPECT_EQ(idsOf(Segmentation::split(turn)), idsOf(children));

    // Shares round down but always add up; a negative length shares nothing.
    const std::pair<std::int64_t, std::vector<std::int64_t>> durations[] = {
        { 1001, { 600, 401 } },
        { 3, { 1, 2 } },
        { -5, { 0, 0 } },
    };
    for (const auto& [duration, expected] : durations) {
        std::vector<std::int64_t> shares;
        for (const SpeechTurn& child : Segmentation::split(turnWith(turn.text, duration))) {
            shares.push_back(child.durationMilliseconds);
        }
        EXPECT_EQ(shares, expected) << duration;
    }
    // INT64_MAX × 600 would overflow, so the expected first share is built from its quotient and
    // remainder by 1,000; the second share takes the rest.
    const std::vector<SpeechTurn> longest = Segmentation::split(turnWith(turn.text, INT64_MAX));
    EXPECT_EQ(longest[0].durationMilliseconds, INT64_MAX / 1000 * 600 + (INT64_MAX % 1000) * 600 / 1000);
    EXPECT_EQ(longest[1].durationMilliseconds, INT64_MAX - longest[0].durationMilliseconds);
}

// A turn within the limits comes back equal, even with a negative duration, an existing split
// source and its surrounding spaces.
TEST(TranscriptSegmentation, SplitLeavesATurnWithinTheLimitsUnchanged)
{
    SpeechTurn child = turnWith(QStringLiteral(" a part with its space "), -3);
    child.splitSource = SpeechTurnSplitSource { childTwo, 1, 2, 5, 28 };
    const std::vector<SpeechTurn> result = Segmentation::split(child);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0], child);
}

// An id not in the list, or a blank new text, gives back the turns and exclusions unchanged.
TEST(TranscriptSegmentation, ReplacingIgnoresAnUnknownTurnOrAnEmptyText)
{
    const std::vector<SpeechTurn> turns { turnWith(QStringLiteral("first")) };
    const std::set<Platform::Uuid> excluded { parentID };
    const Segmentation::Replacement unknown = Segmentation::replacing(
        turnWith(QStringLiteral("other"), 10, childTwo), QStringLiteral("new"), turns, excluded);
    EXPECT_EQ(unknown.turns, turns);
    EXPECT_EQ(unknown.excluded, excluded);

    const Segmentation::Replacement blank = Segmentation::replacing(turns[0], QStringLiteral(" \n\t"), turns, excluded);
    EXPECT_EQ(blank.turns, turns);
    EXPECT_EQ(blank.excluded, excluded);
}

TEST(TranscriptSegmentation, ReplacingCarriesTheExclusionToEveryNewPart)
{
    const Platform::Uuid before = Platform::Uuid::random();
    const Platform::Uuid after = Platform::Uuid::random();
    const std::vector<SpeechTurn> turns {
        turnWith(QStringLiteral("before"), 10, before),
        turnWith(QStringLiteral("wrong"), 9000),
        turnWith(QStringLiteral("after"), 10, after),
    };

    // The text is trimmed to 250 words, which split as 120 + 120 + 10. Every part takes the old
    // exclusion, and the three durations still sum to 9,000 ms.
    const Segmentation::Replacement excludedEdit = Segmentation::replacing(
        turns[1], QStringLiteral("  ") + words(250) + QStringLiteral("\n"), turns, { parentID });
    EXPECT_EQ(idsOf(excludedEdit.turns), (std::vector { before, parentID, childOne, childTwo, after }));
    EXPECT_EQ(excludedEdit.excluded, (std::set { parentID, childOne, childTwo }));
    EXPECT_EQ(excludedEdit.turns[1].durationMilliseconds + excludedEdit.turns[2].durationMilliseconds
            + excludedEdit.turns[3].durationMilliseconds,
        9000);
    EXPECT_EQ(excludedEdit.turns[3].text, words(10));

    const Segmentation::Replacement includedEdit
        = Segmentation::replacing(turns[1], words(200), turns, { childOne, after });
    EXPECT_EQ(includedEdit.excluded, (std::set { after }));

    // A short edit is trimmed and keeps the turn's id, start and 9,000 ms duration.
    const Segmentation::Replacement shortEdit
        = Segmentation::replacing(turns[1], QStringLiteral(" Right. "), turns, {});
    EXPECT_EQ(shortEdit.turns[1], turnWith(QStringLiteral("Right."), 9000));
}

// Re-splitting the first part with 130 words would derive childOne again, which turns[1] already
// holds. The new part gets a fresh id, and the old child is kept untouched after it.
TEST(TranscriptSegmentation, ReplacingGivesACollidingDerivedIdAFreshOne)
{
    const std::vector<SpeechTurn> turns = Segmentation::split(turnWith(words(200)));
    ASSERT_EQ(idsOf(turns), (std::vector { parentID, childOne }));

    const Segmentation::Replacement result = Segmentation::replacing(turns[0], words(130), turns, {});
    ASSERT_EQ(result.turns.size(), 3u);
    EXPECT_EQ(result.turns[0].id, parentID);
    EXPECT_NE(result.turns[1].id, childOne);
    EXPECT_NE(result.turns[1].id, parentID);
    EXPECT_EQ(result.turns[1].splitSource, (SpeechTurnSplitSource { parentID, 1, 2, 600, 649 }));
    EXPECT_EQ(result.turns[2], turns[1]);
}
