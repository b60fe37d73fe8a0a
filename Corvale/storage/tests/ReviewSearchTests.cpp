#include "Corvale/storage/ReviewSearch.h"
#include "Corvale/model/testing/ReviewArchiveTestSupport.h"
#include "Corvale/testing/ScopedLocale.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <algorithm>
#include <string>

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

using Corvale::testing::ScopedLocale;

} // namespace

TEST(ReviewSearch, MatchesWhenEveryFoldedTokenOccursSomewhereInTheIssue)
{
    struct Case {
        const char* query;
        bool matches;
    };
    const Case cases[] = {
        { "Café  ANSWER", true }, // case and accents fold, two spaces are one separator
        { "answer zebra", false }, // every token must occur
        { "ans", true }, // inside a word
        { "ZURICH", true }, // the accent is removed from the text too
        { "CAFÉ", true }, { "cafe\u0301", true }, // decomposed accent in the query
        { "friday option", true }, // practice examples are searched, in any order
        { "  \n\t\u3000 ", true }, // white space only, ideographic space included
        { "", true }, { "answer\u3000decision", true }, // the ideographic space separates tokens
        { "answerStructure", false }, // the type is not searched
        { "70", false }, // nor the score
        { "firstyou", false }, // "first" and "You" end and begin two fields
        { "first\u00a0you", true }, // no-break space is white space: two tokens
        { "ＡＮＳＷＥＲ", false }, // no width folding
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

namespace {

QString character(char32_t codePoint)
{
    return QString::fromUcs4(&codePoint, 1);
}

// The character between letters, before a capital I (dotless under Turkic
// rules), doubled, and before a combining accent.
void appendInContext(QString& text, char32_t codePoint)
{
    const QString c = character(codePoint);
    text.append(u"Ab").append(c).append(u'I').append(c).append(c).append(u'\u0301');
}

QString inContext(char32_t codePoint)
{
    QString text;
    appendInContext(text, codePoint);
    return text;
}

std::string describe(const char* locale, char32_t codePoint)
{
    return std::string(locale) + " U+" + QString::number(codePoint, 16).toUpper().toStdString();
}

// Checks the characters [first, last) in context, in chunks joined into one
// text to keep the run short; a chunk that differs is checked character by
// character to name the culprit, and fails as a whole in any case.
void expectContextFoldsLikeFullRules(const char* locale, char32_t first, char32_t last)
{
    constexpr char32_t chunk = 1024;
    for (char32_t start = first; start < last; start += chunk) {
        const char32_t end = std::min<char32_t>(last, start + chunk);
        QString joined;
        joined.reserve(static_cast<qsizetype>(chunk) * 12);
        for (char32_t c = start; c < end; ++c) {
            appendInContext(joined, c);
        }
        if (ReviewSearch::folded(joined) == ReviewSearch::foldedByFullRules(joined)) {
            continue;
        }
        for (char32_t c = start; c < end; ++c) {
            const QString text = inContext(c);
            EXPECT_EQ(ReviewSearch::folded(text), ReviewSearch::foldedByFullRules(text)) << describe(locale, c);
        }
        ADD_FAILURE() << "the chunk from " << describe(locale, start) << " folds differently";
    }
}

} // namespace

// Each locale whose case folding differs, a case of its own: every
// character under all four took three minutes of a core under the
// sanitizers, most of an entry's time-out.
class ReviewSearchFolding : public ::testing::TestWithParam<const char*> { };

TEST_P(ReviewSearchFolding, EveryCharacterFoldsExactlyAsByTheFullRules)
{
    const char* locale = GetParam();
    ScopedLocale scoped(locale);
    // Alone, each code unit of the BMP, lone surrogates included.
    for (char32_t c = 0; c < 0x10000; ++c) {
        const QString text = character(c);
        ASSERT_EQ(ReviewSearch::folded(text), ReviewSearch::foldedByFullRules(text)) << describe(locale, c);
    }
    // In context, everything up to U+10FFFF, surrogate pairs included.
    expectContextFoldsLikeFullRules(locale, 0, 0x110000);
}

INSTANTIATE_TEST_SUITE_P(CaseFoldingLocales, ReviewSearchFolding, ::testing::Values("en_US", "tr_TR", "az_AZ", "lt_LT"),
    [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST(ReviewSearch, FoldsMixedWritingToTheExpectedText)
{
    struct Case {
        const char* locale;
        const char* text;
        const char* folded;
    };
    const Case cases[] = {
        { "en_US", "Ship IT 在周五，“先说结论”", "ship it 在周五，“先说结论”" },
        { "en_US", "Café · Zürich～｜ÉTÉ", "cafe · zurich～｜ete" },
        { "en_US", "Straße ﬁle KELVIN \u212A İstanbul", "strasse file kelvin k istanbul" },
        { "en_US", "ΣΊΣΥΦΟΣ ς", "σισυφοσ σ" },
        { "en_US", "ＡＢＣ 👍 Ǆ", "ａｂｃ 👍 ǆ" },
        { "en_US", "e\u0301\u0327x 𝐀", "ex 𝐀" },
        { "tr_TR", "DIŞ İŞ Istanbul", "dıs is ıstanbul" },
        { "az_AZ", "IİI", "ıiı" },
        { "lt_LT", "IĮ Ì", "ii i" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.text);
        ScopedLocale scoped(c.locale);
        EXPECT_EQ(ReviewSearch::folded(QString::fromUtf8(c.text)), QString::fromUtf8(c.folded));
    }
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
