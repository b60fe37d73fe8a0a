/*
 * Checks ReviewSearchContent and ReviewSearchIndex, which search every issue of every saved review
 * for a query and shape the results into the search screen's message, count line and cards. The
 * fixture's history holds two archives, and found() reduces the results to pairs of review
 * position and first title word, in result order. The tests cover blank queries, the rule that
 * every word must occur in one card, case and diacritic folding, dismissed and hidden issues,
 * duplicates across reviews, and a reused index that answers the way the one-shot search does and
 * folds again when the locale changes.
 */
#include "Corvale/library-ui/ReviewSearchContent.h"
#include "Corvale/library-ui/ReviewSearchIndex.h"
#include "Corvale/library-ui/testing/SearchFixtures.h"
#include "Corvale/testing/ScopedLocale.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace review_search_content_tests {

using namespace Corvale::search_testing;
using Corvale::CoachingIssue;
using Corvale::ReviewArchive;
using Corvale::ReviewSearchContent;
using Corvale::ReviewSearchIndex;
using Corvale::SearchResult;

// Builds a fresh index over the history on each call, so make searches exactly the archives
// passed.
ReviewSearchContent contentFor(
    const QString& query, const std::vector<ReviewArchive>& history, std::optional<QString> notice)
{
    ReviewSearchIndex index(history);
    return ReviewSearchContent::make(query, index, std::move(notice));
}

const QString hint = QStringLiteral("输入关键词，搜索所有已保存的复盘卡片。");
const QString nothingFound = QStringLiteral("没有找到匹配的卡片。");

// Two saved reviews, newest first: the newer holds issues 1 to 4 (issue 2
// dismissed, and with a visible limit of 1 only issue 1 shows), the older
// issues 5 and 6.
class ReviewSearchContentTest : public ::testing::Test {
protected:
    // The cases below rely on each markedIssue(n) title beginning with Title followed by n.
    std::vector<CoachingIssue> newer { markedIssue(1), markedIssue(2), markedIssue(3), markedIssue(4) };
    std::vector<CoachingIssue> older { markedIssue(5), markedIssue(6) };
    // In the newer archive, newer[1] is dismissed and the last argument sets the visible limit to
    // 1; the older archive starts three days earlier.
    std::vector<ReviewArchive> history { archive(march12(9), newer, { newer[1].id }, {}, 1),
        archive(march12(9) - std::chrono::days(3), older) };

    // The results as (review index, issue) pairs, for readable failures.
    std::vector<std::pair<int, QString>> found(const QString& query) const
    {
        std::vector<std::pair<int, QString>> pairs;
        for (const SearchResult& result : ReviewSearchContent::results(query, history)) {
            // Any result not from the first archive is counted as review 1, which is correct only
            // because the history holds two archives.
            const int review = result.archiveID == history[0].id() ? 0 : 1;
            // section(' ', 0, 0) keeps the text before the first space, for example Title3 from a
            // longer title.
            pairs.emplace_back(review, result.issue.title.section(QLatin1Char(' '), 0, 0));
        }
        return pairs;
    }
};

TEST_F(ReviewSearchContentTest, AQueryOfWhiteSpaceOnlyShowsTheHintAndNoCountLine)
{
    // Includes the ideographic space U+3000, so Unicode white space counts as blank, not only
    // ASCII white space.
    for (const QString& query : { QString(), QStringLiteral("   "), QStringLiteral("\t\t"), QStringLiteral("\n"),
             QStringLiteral(" \t\r\n "), QStringLiteral("\u3000") }) {
        SCOPED_TRACE(query.toStdString());
        const auto content = contentFor(query, history, std::nullopt);
        EXPECT_EQ(content.message, hint);
        EXPECT_EQ(content.countLine, std::nullopt);
        EXPECT_TRUE(content.cards.empty());
        // A blank query yields no results at all, rather than every card.
        EXPECT_TRUE(ReviewSearchContent::results(query, history).empty());
    }
}

TEST_F(ReviewSearchContentTest, EveryWordMustOccurInOneCardInAnyFieldAndOrder)
{
    using Found = std::vector<std::pair<int, QString>>;
    struct Case {
        QString query;
        Found expected;
    };
    // The query is split on white space and folded, and each word must occur as a substring
    // somewhere in the same card. The last case matches all six cards because both of its words
    // occur in every card; results run newer review first, then in issue order.
    const Case cases[] = {
        { QStringLiteral("title3 example3"), { { 0, "Title3" } } },
        { QStringLiteral("example3 title3"), { { 0, "Title3" } } }, // any order
        { QStringLiteral("WHY5 Focus5"), { { 1, "Title5" } } }, // case folded
        { QStringLiteral("better6 evidence6"), { { 1, "Title6" } } },
        { QStringLiteral("itle4"), { { 0, "Title4" } } }, // inside a word
        { QStringLiteral("title1 what2"), {} }, // two cards, one word each
        { QStringLiteral("  title3  \n"), { { 0, "Title3" } } }, // surrounding space changes nothing
        { QStringLiteral("先说结论 friday"),
            { { 0, "Title1" }, { 0, "Title2" }, { 0, "Title3" }, { 0, "Title4" }, { 1, "Title5" }, { 1, "Title6" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        EXPECT_EQ(found(c.query), c.expected);
    }
}

TEST_F(ReviewSearchContentTest, DismissedIssuesAndThoseBeyondTheVisibleLimitAreFound)
{
    // Issue 2 is dismissed and issue 4 lies past the visible limit of 1, yet both are still
    // searched.
    EXPECT_EQ(found(QStringLiteral("what2")), (std::vector<std::pair<int, QString>> { { 0, "Title2" } }));
    EXPECT_EQ(found(QStringLiteral("what4")), (std::vector<std::pair<int, QString>> { { 0, "Title4" } }));
}

TEST_F(ReviewSearchContentTest, DiacriticsAreIgnoredInTextAndQuery)
{
    // Replaces the newer archive's issues with one plain text issue, so only that issue can match.
    history.front().setIssues({ textIssue(QStringLiteral("Résumé of the café meeting")) });
    EXPECT_EQ(found(QStringLiteral("RESUME cafe")).size(), 1U);
    EXPECT_EQ(found(QStringLiteral("résumé CAFÉ")).size(), 1U);
}

TEST_F(ReviewSearchContentTest, ResultsCarryTheirReviewAndKeepDuplicates)
{
    // The same issue in two reviews (a copy that came back through sync) is
    // listed twice, each under its own review.
    history.back().setIssues({ newer[2], older[0] });
    // history[1] now holds a copy of newer[2], so title3 matches in both archives. Each result
    // carries its own archive's id and start time together with the issue.
    const auto results = ReviewSearchContent::results(QStringLiteral("title3"), history);
    ASSERT_EQ(results.size(), 2U);
    EXPECT_EQ(results[0], (SearchResult { history[0].id(), history[0].workdayStartedAt(), newer[2] }));
    EXPECT_EQ(results[1], (SearchResult { history[1].id(), history[1].workdayStartedAt(), newer[2] }));
}

TEST_F(ReviewSearchContentTest, TheCountLineOrTheNoMatchTextFollowsTheResults)
{
    // A notice passes through unchanged even when there are results; there are six because friday
    // occurs in every card.
    const auto some = contentFor(QStringLiteral("friday"), history, QStringLiteral("保存失败"));
    EXPECT_EQ(some.countLine, QStringLiteral("找到 6 张卡片"));
    EXPECT_EQ(some.message, std::nullopt);
    EXPECT_EQ(some.cards.size(), 6U);
    EXPECT_EQ(some.notice, QStringLiteral("保存失败"));
    EXPECT_EQ(some.title, QStringLiteral("搜索练习卡片"));
    EXPECT_EQ(some.placeholder, QStringLiteral("搜索标题、原文、建议或例句"));

    const auto none = contentFor(QStringLiteral("zebra"), history, std::nullopt);
    EXPECT_EQ(none.message, nothingFound);
    EXPECT_EQ(none.countLine, std::nullopt);
    EXPECT_TRUE(none.cards.empty());
    EXPECT_EQ(none.notice, std::nullopt);

    // An empty history gives the no-match text, not the hint, because the query itself is not
    // blank.
    const auto empty = contentFor(QStringLiteral("friday"), {}, std::nullopt);
    EXPECT_EQ(empty.message, nothingFound);
}

TEST_F(ReviewSearchContentTest, AnIndexAnswersQueryAfterQueryAsTheOneShotSearchDoes)
{
    // One index answers several queries in turn, and each answer must equal a fresh one-shot
    // search over the same history.
    ReviewSearchIndex index(history);
    for (const QString& query : { QStringLiteral("title3 example3"), QStringLiteral("friday"), QStringLiteral("what2"),
             QStringLiteral("zebra"), QStringLiteral("  "), QStringLiteral("title3") }) {
        SCOPED_TRACE(query.toStdString());
        EXPECT_EQ(index.results(query), ReviewSearchContent::results(query, history));
    }
}

TEST_F(ReviewSearchContentTest, AnIndexFoldsAgainWhenTheLocaleFoldsDifferently)
{
    history.front().setIssues({ textIssue(QStringLiteral("ISTANBUL office")) });
    // The index is built before either locale is set, so matching the Turkish rules below means it
    // folds its text again when the locale changes.
    ReviewSearchIndex index(history);
    {
        const Corvale::testing::ScopedLocale english("en_US");
        EXPECT_EQ(index.results(QStringLiteral("istanbul")).size(), 1U);
    }
    // Turkish folds a capital I to a dotless ı.
    const Corvale::testing::ScopedLocale turkish("tr_TR");
    EXPECT_TRUE(index.results(QStringLiteral("istanbul")).empty());
    EXPECT_EQ(index.results(QStringLiteral("ıstanbul")).size(), 1U);
}

TEST(ReviewSearchContent, CountsAboveAThousandAreWrittenWithoutGrouping)
{
    std::vector<CoachingIssue> issues;
    for (int n = 0; n < 1234; ++n) {
        issues.push_back(markedIssue(n));
    }
    // All 1234 cards contain friday, so the count line reads 1234 with no thousands separator.
    const auto content = contentFor(QStringLiteral("friday"), { archive(march12(9), issues) }, std::nullopt);
    EXPECT_EQ(content.countLine, QStringLiteral("找到 1234 张卡片"));
}

} // namespace review_search_content_tests
