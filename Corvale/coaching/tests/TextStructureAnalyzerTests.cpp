#include "Corvale/coaching/TextStructureAnalyzer.h"

#include <gtest/gtest.h>

using namespace Corvale;

TEST(TextStructureAnalyzer, MeasuresTheLongestSentenceAndCountsClauseMarkers)
{
    struct Case {
        const char* text;
        std::int64_t longestSentenceWords;
        std::int64_t clauseMarkers;
    };
    const Case cases[] = {
        { "We ship today. Because the tests pass and if review agrees, we release it when ready.", 13, 3 },
        // Digits are words of their own for sentence length but split clause-marker words.
        { "Release 2.0 ships in Q3", 6, 0 },
        { "WHEN2if", 1, 2 },
        // Only whole words count.
        { "This evening, whichever team wins, we celebrate.", 7, 0 },
        { "If it rains. If it snows, if it hails? We stay.", 6, 3 },
        // A combining accent stays inside its word.
        { "Cafe\u0301 noir", 2, 0 },
        { "", 0, 0 },
        { "  ...  ", 0, 0 },
    };
    for (const Case& c : cases) {
        const TextStructureSignals structure = TextStructureAnalyzer::analyze(QString::fromUtf8(c.text));
        EXPECT_EQ(structure.longestSentenceWords, c.longestSentenceWords) << c.text;
        EXPECT_EQ(structure.clauseMarkerCount, c.clauseMarkers) << c.text;
    }
}
