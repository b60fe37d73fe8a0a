/*
 * Checks how SpeechTurnBuilder turns final recogniser updates into speech turns on the session
 * clock. The fixture calls beginSession and then beginSegment, both at sessionStart, so each
 * update's start offset lands directly on the session axis. A later beginSegment moves the base
 * that offsets are added to. The tests cover which updates are dropped, replacement of a turn by a
 * later update with the same start, joining of short neighbours within gap, word and byte limits,
 * splitting of over-long turns into child turns, and restoreSession's ordering and start keys.
 */
#include "Corvale/capture/SpeechTurnBuilder.h"

#include "Corvale/capture/TranscriptSegmentation.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace Corvale;
namespace json = Platform::json;
using std::chrono::milliseconds;

namespace {

// A fixed session start shared by every test, so expected dates can be written as millisecond
// offsets from it.
const json::Date sessionStart = json::decodeDate(800000000.0);

// The fields are recogniser start and duration in milliseconds, the text, and a final flag set to
// true; the builder ignores an update whose flag is false.
TranscriptUpdate finalTranscript(std::int64_t start, std::int64_t duration, const QString& text)
{
    return TranscriptUpdate { start, duration, text, true };
}

// Joins `count` copies of `word` with single spaces, so the result has `count` whitespace words;
// with the default four-letter word it is 5 × count − 1 characters long.
QString manyWords(int count, const QString& word = QStringLiteral("wxyz"))
{
    QStringList list;
    for (int i = 0; i < count; ++i) {
        list << word;
    }
    return list.join(QLatin1Char(' '));
}

// A stored turn for restoreSession, `startMilliseconds` after sessionStart, with a fresh random id
// and no split source.
SpeechTurn turnAt(std::int64_t startMilliseconds, std::int64_t duration, const QString& text)
{
    return SpeechTurn { Platform::Uuid::random(), sessionStart + milliseconds(startMilliseconds), duration, text,
        std::nullopt };
}

// Reduces turns to their texts in order, so whole sequences can be compared in one expectation.
std::vector<QString> textsOf(const std::vector<SpeechTurn>& turns)
{
    std::vector<QString> texts;
    for (const SpeechTurn& turn : turns) {
        texts.push_back(turn.text);
    }
    return texts;
}

// Each test starts with a builder that is ready to ingest, with its segment starting at the
// session start.
class SpeechTurnBuilderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        builder.beginSession(sessionStart);
        builder.beginSegment(sessionStart);
    }

    SpeechTurnBuilder builder;
};

} // namespace

// Three ways an update yields no turn: it is not final, its text is only whitespace, or no session
// has begun, even though a segment has.
TEST_F(SpeechTurnBuilderTest, IgnoresUpdatesThatDoNotQualify)
{
    builder.ingest(TranscriptUpdate { 0, 500, QStringLiteral("provisional"), false });
    builder.ingest(finalTranscript(0, 500, QStringLiteral(" \n\t ")));
    EXPECT_TRUE(builder.allTurns().empty());

    SpeechTurnBuilder idle;
    idle.beginSegment(sessionStart);
    idle.ingest(finalTranscript(0, 500, QStringLiteral("before any session")));
    EXPECT_TRUE(idle.allTurns().empty());

    builder.ingest(finalTranscript(0, 500, QStringLiteral("kept")));
    // reset drops the kept turn and also leaves the builder ignoring updates, since the later
    // update at 9,000 ms adds nothing.
    builder.reset();
    builder.ingest(finalTranscript(9000, 500, QStringLiteral("after reset")));
    EXPECT_TRUE(builder.allTurns().empty());
}

// A turn starts at segment start plus update start: 60,000 + 1,500 = 61,500 ms. Its text is
// trimmed, and a zero or negative duration is stored as 1 ms.
TEST_F(SpeechTurnBuilderTest, PlacesAFinalUpdateOnTheSessionAxis)
{
    builder.beginSegment(sessionStart + milliseconds(60000));
    builder.ingest(finalTranscript(1500, 0, QStringLiteral("  Hello there \n")));
    // Starting at 60,000 + 90,000 ms, this turn is far beyond the joining gap, so its −20 ms
    // duration is checked on a turn of its own.
    builder.ingest(finalTranscript(90000, -20, QStringLiteral("Later")));

    const std::vector<SpeechTurn> turns = builder.allTurns();
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_EQ(turns[0].startedAt, sessionStart + milliseconds(61500));
    EXPECT_EQ(turns[0].text, QStringLiteral("Hello there"));
    EXPECT_EQ(turns[0].durationMilliseconds, 1);
    EXPECT_EQ(turns[1].durationMilliseconds, 1);
    EXPECT_FALSE(turns[0].splitSource);
}

// Within one segment, the recogniser start acts as the turn's key.
TEST_F(SpeechTurnBuilderTest, ALaterUpdateForTheSameStartReplacesTheTurnAndKeepsItsId)
{
    builder.ingest(finalTranscript(2000, 700, QStringLiteral("first guess")));
    const Platform::Uuid id = builder.allTurns().at(0).id;
    builder.ingest(finalTranscript(2000, 900, QStringLiteral("better guess")));

    const std::vector<SpeechTurn> turns = builder.allTurns();
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0].id, id);
    EXPECT_EQ(turns[0].text, QStringLiteral("better guess"));
    EXPECT_EQ(turns[0].durationMilliseconds, 900);
}

TEST_F(SpeechTurnBuilderTest, TheSameRecogniserTimeInTwoSegmentsGivesTwoTurns)
{
    builder.ingest(finalTranscript(1000, 500, QStringLiteral("before the pause")));
    // The second update lands at 1,600 + 1,000 = 2,600 ms on the session axis.
    builder.beginSegment(sessionStart + milliseconds(1600));
    builder.ingest(finalTranscript(1000, 500, QStringLiteral("after the pause")));

    const std::vector<SpeechTurn> turns = builder.allTurns();
    // 1,100 ms apart and short, yet turns of different segments never join.
    EXPECT_EQ(textsOf(turns), (std::vector<QString> { "before the pause", "after the pause" }));
    EXPECT_EQ(turns[1].startedAt, sessionStart + milliseconds(2600));
}

TEST_F(SpeechTurnBuilderTest, JoinsShortNeighboursIntoAParagraph)
{
    // The first turn spans 0–1,000 ms and the second spans 2,500–3,300 ms. The 1,500 ms gap allows
    // the join, so the joined turn keeps the first id and start, covers 0 to 3,300 ms, and puts
    // one space between the texts.
    builder.ingest(finalTranscript(0, 1000, QStringLiteral("two words")));
    builder.ingest(finalTranscript(2500, 800, QStringLiteral("three more words")));
    const Platform::Uuid firstID = builder.allTurns().at(0).id;
    builder.ingest(finalTranscript(3000, 100, QStringLiteral("overlap")));

    const std::vector<SpeechTurn> turns = builder.allTurns();
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_EQ(turns[0].id, firstID);
    EXPECT_EQ(turns[0].startedAt, sessionStart);
    EXPECT_EQ(turns[0].text, QStringLiteral("two words three more words"));
    EXPECT_EQ(turns[0].durationMilliseconds, 3300);
    EXPECT_FALSE(turns[0].splitSource);
    // Measured from the end of the joined turn (3,300 ms), 3,000 ms overlaps.
    EXPECT_EQ(turns[1].text, QStringLiteral("overlap"));
}

// "early" (2,000–3,000 ms) and "later words" (from 5,000 ms) are 2,000 ms apart. The joined text
// follows speech order, not arrival order.
TEST_F(SpeechTurnBuilderTest, AnUpdateBeforeTurnsAlreadyReadIsJoinedWithThem)
{
    builder.ingest(finalTranscript(5000, 800, QStringLiteral("later words")));
    ASSERT_EQ(textsOf(builder.allTurns()), std::vector<QString> { "later words" });
    // Recognised late, though spoken first: the reads go on from the start.
    builder.ingest(finalTranscript(2000, 1000, QStringLiteral("early")));

    EXPECT_EQ(textsOf(builder.allTurns()), std::vector<QString> { "early later words" });
    builder.beginSegment(sessionStart + milliseconds(9000));
    builder.ingest(finalTranscript(0, 500, QStringLiteral("after the pause")));
    EXPECT_EQ(textsOf(builder.allTurns()), (std::vector<QString> { "early later words", "after the pause" }));
}

// Each case ingests a first turn at 0 ms and a 10 ms second turn at secondStart; the gap is
// secondStart − firstDuration. For example, 6,000 − 1,000 = 5,000 ms joins and 5,001 ms does not,
// and a gap of −1 ms (an overlap) does not join either.
TEST(SpeechTurnBuilder, JoinRules)
{
    // 40 pattern words in one whitespace word.
    const QString denseForty = manyWords(40, QStringLiteral("w")).replace(QLatin1Char(' '), QLatin1Char(','));
    struct Case {
        const char* name;
        QString first;
        std::int64_t firstDuration;
        std::int64_t secondStart;
        QString second;
        bool joins;
    };
    const Case cases[] = {
        { "gap of 5000 ms", QStringLiteral("a"), 1000, 6000, QStringLiteral("b"), true },
        { "gap of 5001 ms", QStringLiteral("a"), 1000, 6001, QStringLiteral("b"), false },
        { "gap of 0 ms", QStringLiteral("a"), 1000, 1000, QStringLiteral("b"), true },
        { "overlap", QStringLiteral("a"), 1000, 999, QStringLiteral("b"), false },
        { "29 whitespace words", manyWords(29), 1000, 1000, QStringLiteral("b"), true },
        { "30 whitespace words", manyWords(30), 1000, 1000, QStringLiteral("b"), false },
        { "65 pattern words", denseForty, 1000, 1000, manyWords(25), true },
        { "66 pattern words", denseForty, 1000, 1000, manyWords(26), false },
        { "joined text over the byte limit", QString(400, QChar(0x4E2D)), 1000, 1000, QStringLiteral("b"), false },
    };
    for (const Case& c : cases) {
        // Each case uses a fresh builder, so turns from one case never meet those of another.
        SpeechTurnBuilder builder;
        builder.beginSession(sessionStart);
        builder.beginSegment(sessionStart);
        builder.ingest(finalTranscript(0, c.firstDuration, c.first));
        builder.ingest(finalTranscript(c.secondStart, 10, c.second));
        EXPECT_EQ(builder.allTurns().size(), c.joins ? 1u : 2u) << c.name;
    }
}

// The 200-word turn goes over the 120-word limit and is stored as two child turns. Its neighbours
// sit only 100 ms before and after it (0–100, 200–10,200, 10,300), yet neither joins a child.
TEST_F(SpeechTurnBuilderTest, ChildTurnsComeBackAsStoredAndJoinNothing)
{
    builder.ingest(finalTranscript(0, 100, QStringLiteral("Hi.")));
    builder.ingest(finalTranscript(200, 10000, manyWords(200)));
    builder.ingest(finalTranscript(10300, 100, QStringLiteral("Bye.")));

    const std::vector<SpeechTurn> turns = builder.allTurns();
    ASSERT_EQ(turns.size(), 4u);
    EXPECT_EQ(turns[0].text, QStringLiteral("Hi."));
    EXPECT_EQ(turns[1].splitSource->partIndex, 0);
    EXPECT_EQ(turns[2].splitSource->partIndex, 1);
    EXPECT_EQ(turns[1].text + turns[2].text, manyWords(200));
    EXPECT_EQ(turns[1].durationMilliseconds + turns[2].durationMilliseconds, 10000);
    EXPECT_EQ(turns[3].text, QStringLiteral("Bye."));
}

// restoreSession sorts stably by date and clamps the turn dated 4,000 ms before the session start
// to the start itself. The equal 30,000 ms dates take keys 30,000 and 30,001 in the order given.
TEST(SpeechTurnBuilder, RestoreProbesEqualStartsAndClampsEarlyOnes)
{
    const SpeechTurn early = turnAt(-4000, 100, QStringLiteral("before the start"));
    const SpeechTurn first = turnAt(30000, 100, QStringLiteral("first of a pair"));
    const SpeechTurn second = turnAt(30000, 100, QStringLiteral("second of a pair"));
    SpeechTurnBuilder builder;
    builder.restoreSession(sessionStart, { second, first, early });
    // Reorders by date only, keeping the given order of equal dates.
    EXPECT_EQ(textsOf(builder.allTurns()),
        (std::vector<QString> { "before the start", "second of a pair", "first of a pair" }));

    // Restored under keys 0, 30000 and 30001: an update with one of those
    // starts replaces that turn and keeps its id.
    builder.ingest(finalTranscript(0, 100, QStringLiteral("replaced early")));
    // Replacing the turn keyed 30,001 also moves its startedAt to 30,001 ms, as the assertions
    // below check.
    builder.ingest(finalTranscript(30001, 100, QStringLiteral("replaced first")));
    const std::vector<SpeechTurn> turns = builder.allTurns();
    ASSERT_EQ(turns.size(), 3u);
    EXPECT_EQ(turns[0].id, early.id);
    EXPECT_EQ(turns[0].startedAt, sessionStart);
    EXPECT_EQ(turns[2].id, first.id);
    EXPECT_EQ(turns[2].text, QStringLiteral("replaced first"));
    EXPECT_EQ(turns[2].startedAt, sessionStart + milliseconds(30001));
}

TEST(SpeechTurnBuilder, RestoredTurnsNeverJoin)
{
    // Short turns 1 s apart that the live list kept apart (different capture
    // segments, or a turn the user shortened by a correction): joining them
    // now would make the second one's id, and its exclusion, disappear.
    const SpeechTurn kept = turnAt(0, 1000, QStringLiteral("keep this"));
    const SpeechTurn excluded = turnAt(2000, 1000, QStringLiteral("private remark"));
    SpeechTurnBuilder builder;
    builder.restoreSession(sessionStart, { kept, excluded });
    const std::vector<SpeechTurn> restored = builder.allTurns();
    ASSERT_EQ(restored.size(), 2u);
    EXPECT_EQ(restored[0], kept);
    EXPECT_EQ(restored[1], excluded);

    // New speech after the resume never joins the last restored turn.
    builder.beginSegment(sessionStart + milliseconds(3500));
    // The new turns span 3,500–4,000 and 4,500–5,000 ms and join each other across 500 ms. The
    // restored turn ends at 3,000 ms, only 500 ms before them, yet stays apart.
    builder.ingest(finalTranscript(0, 500, QStringLiteral("new words")));
    builder.ingest(finalTranscript(1000, 500, QStringLiteral("and more")));
    EXPECT_EQ(
        textsOf(builder.allTurns()), (std::vector<QString> { "keep this", "private remark", "new words and more" }));
}

// Restoring stored children gives them back unchanged. Restoring their over-long parent yields the
// same children, ids included, because split is repeatable for one parent.
TEST(SpeechTurnBuilder, RestoreKeepsChildTurnsInPartOrder)
{
    const SpeechTurn parent = turnAt(5000, 10000, manyWords(200));
    std::vector<SpeechTurn> children = TranscriptSegmentation::split(parent);
    ASSERT_EQ(children.size(), 2u);
    SpeechTurnBuilder builder;
    builder.restoreSession(sessionStart, { children[0], children[1] });
    EXPECT_EQ(builder.allTurns(), children);

    // An over-long turn from an older checkpoint is cut on the way in.
    builder.restoreSession(sessionStart, { parent });
    EXPECT_EQ(builder.allTurns(), children);
}

// No beginSegment follows the new beginSession, yet the update lands at 100,000 + 250 = 100,250
// ms, so offsets are counted from the new session start.
TEST_F(SpeechTurnBuilderTest, BeginSessionEmptiesTheBuilder)
{
    builder.ingest(finalTranscript(0, 500, QStringLiteral("old session")));
    builder.beginSession(sessionStart + milliseconds(100000));
    EXPECT_TRUE(builder.allTurns().empty());
    builder.ingest(finalTranscript(250, 500, QStringLiteral("new session")));
    const std::vector<SpeechTurn> turns = builder.allTurns();
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0].startedAt, sessionStart + milliseconds(100250));
}
