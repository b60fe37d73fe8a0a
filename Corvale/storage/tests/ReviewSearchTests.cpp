#include "Corvale/storage/ReviewSearch.h"
#include "Corvale/model/testing/ReviewArchiveTestSupport.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <string>
#include <utility>
#include <vector>

using namespace Corvale;
using namespace Corvale::testing_support;

namespace {

CoachingIssue cafeIssue()
{
    return CoachingIssue(uuid("00000000-0000-4000-8000-000000000001"), IssueType::answerStructure,
        "Give the answer first", "You described the café meeting at length.", "Busy listeners stop listening.",
        "We chose the Zürich office.", "Lead with the decision.", "we met at the cafe and then", 70,
        { "I recommend option B.", "The deadline is Friday." });
}

// Sets ICU's default locale for one test and puts the previous one back.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name) : previous_(icu::Locale::getDefault())
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    ~ScopedLocale()
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(previous_, status);
    }

private:
    icu::Locale previous_;
};

} // namespace

TEST(ReviewSearch, MatchesWhenEveryFoldedTokenOccursSomewhereInTheIssue)
{
    struct Case {
        const char* query;
        bool matches;
    };
    const Case cases[] = {
        { "Café  ANSWER", true },            // case and accents fold, two spaces are one separator
        { "answer zebra", false },           // every token must occur
        { "ans", true },                     // inside a word
        { "ZURICH", true },                  // the accent is removed from the text too
        { "CAFÉ", true },
        { "cafe\u0301", true },              // decomposed accent in the query
        { "friday option", true },           // practice examples are searched, in any order
        { "  \n\t\u3000 ", true },           // white space only, ideographic space included
        { "", true },
        { "answer\u3000decision", true },    // the ideographic space separates tokens
        { "answerStructure", false },        // the type is not searched
        { "70", false },                     // nor the score
        { "firstyou", false },               // "first" and "You" end and begin two fields
        { "first\u00a0you", true },          // no-break space is white space: two tokens
        { "ＡＮＳＷＥＲ", false },             // no width folding
    };
    const auto issue = cafeIssue();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(ReviewSearch::matches(issue, QString::fromUtf8(c.query)), c.matches);
    }
}

TEST(ReviewSearch, ATokenDoesNotMatchAcrossTheJoinBetweenTwoFields)
{
    // "Lead with the decision." is followed by "I recommend...": the joined
    // text has a space there, which no token contains.
    EXPECT_FALSE(ReviewSearch::matches(cafeIssue(), "decision.I"));
    EXPECT_TRUE(ReviewSearch::matches(cafeIssue(), "decision. I"));
}

TEST(ReviewSearch, FoldsCaseByTheCurrentLocale)
{
    auto issue = cafeIssue();
    issue.title = QStringLiteral("ISTANBUL DIŞ");
    {
        ScopedLocale english("en_US");
        EXPECT_TRUE(ReviewSearch::matches(issue, "istanbul"));
        EXPECT_EQ(ReviewSearch::folded(QStringLiteral("İstanbul")), QStringLiteral("istanbul"));
    }
    {
        // Turkish: capital I folds to dotless ı, so "istanbul" no longer matches.
        ScopedLocale turkish("tr_TR");
        EXPECT_FALSE(ReviewSearch::matches(issue, "istanbul"));
        EXPECT_TRUE(ReviewSearch::matches(issue, QStringLiteral("ıstanbul dış")));
    }
}

TEST(ReviewSearch, PlainAndChineseTextFoldsAsThroughTheFullUnicodeRules)
{
    // Printable ASCII, the ideographs and the punctuation of Chinese text
    // fold without ICU. Put behind an "é", each character takes the full
    // rules: both ways must agree, under either case-folding flavour.
    std::vector<QChar> characters;
    for (const auto& [first, last] : { std::pair<char16_t, char16_t> { 0x20, 0x7E }, { 0x2000, 0x206F },
             { 0x3000, 0x303F }, { 0x4E00, 0x9FFF }, { 0xFF00, 0xFF65 } }) {
        for (char16_t c = first; c <= last; ++c) {
            characters.emplace_back(c);
        }
    }
    for (const char* locale : { "en_US", "tr_TR" }) {
        ScopedLocale scoped(locale);
        for (const QChar c : characters) {
            SCOPED_TRACE(std::string(locale) + " U+" + QString::number(c.unicode(), 16).toStdString());
            ASSERT_EQ(ReviewSearch::folded(QStringLiteral("é") + c), QStringLiteral("e") + ReviewSearch::folded(c));
        }
    }
    EXPECT_EQ(ReviewSearch::folded(QStringLiteral("Ship IT 在周五，“先说结论”")),
        QStringLiteral("ship it 在周五，“先说结论”"));
}

TEST(ReviewSearch, PreparedTokensMatchLikeTheQuery)
{
    EXPECT_EQ(ReviewSearch::tokens(QStringLiteral("  Café\tANSWER\n")), QStringList({ "cafe", "answer" }));
    EXPECT_TRUE(ReviewSearch::tokens(QStringLiteral(" \u3000\n")).isEmpty());
    const auto issue = cafeIssue();
    EXPECT_TRUE(ReviewSearch::matchesTokens(issue, ReviewSearch::tokens(QStringLiteral("zürich FRIDAY"))));
    EXPECT_FALSE(ReviewSearch::matchesTokens(issue, ReviewSearch::tokens(QStringLiteral("zürich monday"))));
    EXPECT_TRUE(ReviewSearch::matchesTokens(issue, {}));
}
