/*
 * Exercises SentenceTranscriptAssembler, which takes transcript updates through append and returns
 * the paragraphs it can already cut, holding the rest until finish. The cases pin down which
 * updates are ignored, how close final updates are merged, where paragraphs are cut by sentence
 * ends and word counts, and how an update's time span is split among the pieces cut from it.
 * Helpers build synthetic text and check that each emitted paragraph is final, trimmed and
 * non-empty before its start, duration and text are compared.
 */
#include "Corvale/capture/SentenceTranscriptAssembler.h"

#include "Corvale/capture/TranscriptSegmentation.h"

#include <gtest/gtest.h>

#include <set>

using namespace Corvale;

namespace {

// Builds a final update spanning from start to start plus duration, all in milliseconds.
TranscriptUpdate finalUpdate(std::int64_t start, std::int64_t duration, const QString& text)
{
    return TranscriptUpdate { start, duration, text, true };
}

// `count` four-letter words separated by single spaces, with a full stop
// right after each word number in `stops` (counted from 1).
QString words(int count, const std::set<int>& stops = {})
{
    // Each word is four UTF-16 units, so words(n) without stops is 5n − 1 units long; for example,
    // words(130) is 649 units.
    QString text;
    for (int i = 1; i <= count; ++i) {
        text += QStringLiteral("wxyz");
        if (stops.contains(i)) {
            text += QLatin1Char('.');
        }
        if (i < count) {
            text += QLatin1Char(' ');
        }
    }
    return text;
}

// A comparable copy of an update's time and text; isFinal is left out because emitted already
// expects every update to be final.
struct Emitted {
    std::int64_t start;
    std::int64_t duration;
    QString text;
    bool operator==(const Emitted&) const = default;
};

// Lets GoogleTest print mismatched Emitted values readably.
void PrintTo(const Emitted& e, std::ostream* os)
{
    *os << "{" << e.start << ", " << e.duration << ", \"" << e.text.toStdString() << "\"}";
}

std::vector<Emitted> emitted(const std::vector<TranscriptUpdate>& updates)
{
    std::vector<Emitted> result;
    for (const TranscriptUpdate& update : updates) {
        // Every paragraph the assembler emits must be final, trimmed and non-empty, whatever the
        // case.
        EXPECT_TRUE(update.isFinal);
        EXPECT_EQ(update.text, update.text.trimmed());
        EXPECT_FALSE(update.text.isEmpty());
        result.push_back({ update.startMilliseconds, update.durationMilliseconds, update.text });
    }
    return result;
}

std::vector<std::int64_t> wordCounts(const std::vector<TranscriptUpdate>& updates)
{
    std::vector<std::int64_t> counts;
    for (const TranscriptUpdate& update : updates) {
        counts.push_back(TranscriptSegmentation::wordCount(update.text));
    }
    return counts;
}

} // namespace

TEST(SentenceTranscriptAssembler, IgnoresProvisionalAndBlankUpdates)
{
    SentenceTranscriptAssembler assembler;
    // Final text is held on append, not emitted, until something closes its paragraph.
    EXPECT_TRUE(assembler.append(finalUpdate(0, 1000, QStringLiteral(" held back "))).empty());
    // The provisional update is ignored even though its 40 words end in a full stop.
    EXPECT_TRUE(assembler.append(TranscriptUpdate { 1000, 500, words(40, { 40 }), false }).empty());
    // A blank final update neither emits anything nor stretches the held span, which stays at 1000
    // ms.
    EXPECT_TRUE(assembler.append(finalUpdate(1000, 500, QStringLiteral(" \n "))).empty());
    EXPECT_EQ(emitted(assembler.finish()), (std::vector<Emitted> { { 0, 1000, "held back" } }));
    // A second finish and a finish on a fresh assembler both return nothing.
    EXPECT_TRUE(assembler.finish().empty());
    EXPECT_TRUE(SentenceTranscriptAssembler().finish().empty());
}

TEST(SentenceTranscriptAssembler, MergesUpdatesUpTo1500MsApart)
{
    struct Case {
        const char* name;
        std::int64_t secondStart;
        std::vector<Emitted> fromAppend;
        std::vector<Emitted> fromFinish;
    };
    // Gaps are measured from the first update's end at 1000 ms: a start of 2500 merges into a span
    // from 0 to 3000, a start of 2501 does not, and a start of 900, which overlaps the held text,
    // also emits the held text on append.
    const Case cases[] = {
        { "1500 ms apart", 2500, {}, { { 0, 3000, "first part second part" } } },
        { "touching", 1000, {}, { { 0, 1500, "first part second part" } } },
        { "1501 ms apart", 2501, { { 0, 1000, "first part" } }, { { 2501, 500, "second part" } } },
        { "overlapping", 900, { { 0, 1000, "first part" } }, { { 900, 500, "second part" } } },
    };
    for (const Case& c : cases) {
        SentenceTranscriptAssembler assembler;
        EXPECT_TRUE(assembler.append(finalUpdate(0, 1000, QStringLiteral("first part"))).empty());
        // The second text's leading space is dropped when the two texts are joined with a single
        // space.
        EXPECT_EQ(
            emitted(assembler.append(finalUpdate(c.secondStart, 500, QStringLiteral(" second part")))), c.fromAppend)
            << c.name;
        EXPECT_EQ(emitted(assembler.finish()), c.fromFinish) << c.name;
    }
}

TEST(SentenceTranscriptAssembler, CutsParagraphsAtSentenceEnds)
{
    struct Case {
        const char* name;
        int words;
        std::set<int> stops;
        std::vector<std::int64_t> fromAppend;
        std::vector<std::int64_t> fromFinish;
    };
    // Counts are words per emitted paragraph; with ends at 40 and 66, the end at 66 lies past 65
    // words, so the cut falls at 40 and the 30 words after it wait for finish.
    const Case cases[] = {
        { "one short sentence waits", 25, { 25 }, {}, { 25 } },
        { "last end within 65 words", 90, { 20, 40, 70, 90 }, { 40, 50 }, {} },
        { "first qualifying end beyond 65", 90, { 80 }, { 80 }, { 10 } },
        { "end at exactly 65 words", 70, { 40, 65, 70 }, { 65 }, { 5 } },
        { "end at 66 words", 70, { 40, 66 }, { 40 }, { 30 } },
        { "no sentence end within the limits", 130, {}, { 120 }, { 10 } },
    };
    // Each case is a single 9 s final update, so every cut comes from the word and sentence rules,
    // not from gaps.
    for (const Case& c : cases) {
        SentenceTranscriptAssembler assembler;
        EXPECT_EQ(wordCounts(assembler.append(finalUpdate(0, 9000, words(c.words, c.stops)))), c.fromAppend) << c.name;
        EXPECT_EQ(wordCounts(assembler.finish()), c.fromFinish) << c.name;
    }
}

TEST(SentenceTranscriptAssembler, SpreadsTheTimeByUtf16Length)
{
    // 30 words over 60 units up to the full stop, then 40 units without one.
    const QString sentence = QStringLiteral("a,").repeated(29) + QStringLiteral("a.");
    // sentence is 60 units and rest is 39, with a space between them, giving the 100 asserted
    // below.
    const QString rest = QStringLiteral("b").repeated(39);
    const QString text = sentence + QLatin1Char(' ') + rest;
    ASSERT_EQ(text.size(), 100);

    SentenceTranscriptAssembler assembler;
    // 60·10,007/100 = 6,004.2 rounds down.
    EXPECT_EQ(
        emitted(assembler.append(finalUpdate(5000, 10007, text))), (std::vector<Emitted> { { 5000, 6004, sentence } }));
    // The remainder starts where the first part ended, 5000 + 6004 = 11004, and takes the rest of
    // the duration, 10007 − 6004 = 4003, so the parts add up to the original span.
    EXPECT_EQ(emitted(assembler.finish()), (std::vector<Emitted> { { 11004, 4003, rest } }));

    // A duration near the 64-bit limit maps without overflowing.
    const std::int64_t huge = INT64_MAX - 5000;
    // The expected value is computed in 128-bit arithmetic because huge times 60 would overflow 64
    // bits.
    EXPECT_EQ(emitted(assembler.append(finalUpdate(5000, huge, text))),
        (std::vector<Emitted> {
            { 5000, static_cast<std::int64_t>(static_cast<__int128>(huge) * 60 / 100), sentence } }));
}

TEST(SentenceTranscriptAssembler, ForcedCutsShareTheTimeOfTheirParts)
{
    // No sentence end: the first 120 words go, the last 10 wait.
    SentenceTranscriptAssembler assembler;
    // words(120) is 599 units plus the space after it; 600 · 13000 / 649 = 12018.49 rounds down to
    // 12018.
    EXPECT_EQ(emitted(assembler.append(finalUpdate(1000, 13000, words(130)))),
        (std::vector<Emitted> { { 1000, 12018, words(120) } })); // 600 of 649 units
    // The rest starts at 1000 + 12018 and keeps the remaining 982 ms.
    EXPECT_EQ(emitted(assembler.finish()), (std::vector<Emitted> { { 13018, 982, words(10) } }));
}

TEST(SentenceTranscriptAssembler, FlushesPendingTextBeforeTheParagraphsOfANewStretch)
{
    SentenceTranscriptAssembler assembler;
    EXPECT_TRUE(assembler.append(finalUpdate(0, 2000, QStringLiteral("Earlier words."))).empty());
    // The new update starts 8000 ms after the held text ended, too far apart to merge.
    const std::vector<TranscriptUpdate> updates = assembler.append(finalUpdate(10000, 4000, words(40, { 40 })));
    ASSERT_EQ(updates.size(), 2u);
    // The held text is flushed first, so the returned paragraphs stay in time order.
    EXPECT_EQ(emitted({ updates[0] }), (std::vector<Emitted> { { 0, 2000, "Earlier words." } }));
    EXPECT_EQ(emitted({ updates[1] }), (std::vector<Emitted> { { 10000, 4000, words(40, { 40 }) } }));
    EXPECT_TRUE(assembler.finish().empty());
}
