/*
 * Checks LocalMetrics::analyze on single speech turns. It counts filler and hedge phrases only
 * where a phrase stands at word boundaries, counts words split on whitespace, and derives words
 * per minute from the turn duration with a floor.
 */
#include "Corvale/coaching/LocalMetrics.h"

#include <gtest/gtest.h>

using namespace Corvale;

namespace {

// The id and start date are arbitrary. Only the text and the duration feed the metrics checked
// here.
SpeechTurn turnOf(const QString& text, std::int64_t durationMilliseconds = 60'000)
{
    return SpeechTurn { Platform::Uuid::random(), Platform::json::Date {}, durationMilliseconds, text, std::nullopt };
}

} // namespace

// Counting is case-insensitive, as the upper-case rows show, and a phrase inside a longer ASCII
// word never counts.
TEST(LocalMetrics, CountsFillersAndHedgesAsWholePhrases)
{
    struct Case {
        const char* text;
        std::int64_t fillers;
        std::int64_t hedges;
    };
    const Case cases[] = {
        { "Um, I mean, you know, it's fine", 3, 0 },
        { "umbrella thumbs", 0, 0 },
        // The second "uh" follows a letter.
        { "uh-huh", 1, 0 },
        { "It's kind of late", 1, 1 },
        // Phrases count on their own, so these two overlap.
        { "I think maybe we could wait", 0, 2 },
        { "PERHAPS", 0, 1 },
        { "Potentially, I GUESS so", 0, 2 },
        // Digits, apostrophes and non-ASCII letters are boundaries; ASCII letters are not.
        { "2um um's \u00E9uh uhm", 3, 0 },
        // A phrase's inner space matches exactly one space.
        { "you  know sort\tof", 0, 0 },
        { "", 0, 0 },
    };
    for (const Case& c : cases) {
        const SpeechMetrics metrics = LocalMetrics::analyze(turnOf(QString::fromUtf8(c.text)));
        EXPECT_EQ(metrics.fillerCount, c.fillers) << c.text;
        EXPECT_EQ(metrics.hedgeCount, c.hedges) << c.text;
    }
}

// With a 600 ms floor, 30 words over 10 s gives 180 per minute. Zero, negative and 600 ms
// durations all become 0.6 s, so 30 x 60 / 0.6 = 3,000. Text that is empty or only whitespace
// gives 0 words and 0 per minute whatever the duration.
TEST(LocalMetrics, PaceUsesTheWhitespaceWordCountAndAFloorOfASecondFraction)
{
    const QString thirtyWords = QString("word ").repeated(30);
    struct Case {
        QString text;
        std::int64_t durationMilliseconds;
        std::int64_t words;
        double wordsPerMinute;
    };
    const Case cases[] = {
        { thirtyWords, 10'000, 30, 180 },
        { thirtyWords, 0, 30, 3'000 },
        { thirtyWords, -5'000, 30, 3'000 },
        { thirtyWords, 600, 30, 3'000 },
        { "", 10'000, 0, 0 },
        { " \n\t ", 0, 0, 0 },
    };
    for (const Case& c : cases) {
        const SpeechMetrics metrics = LocalMetrics::analyze(turnOf(c.text, c.durationMilliseconds));
        EXPECT_EQ(metrics.wordCount, c.words) << c.durationMilliseconds;
        EXPECT_DOUBLE_EQ(metrics.wordsPerMinute, c.wordsPerMinute) << c.durationMilliseconds;
    }
}
