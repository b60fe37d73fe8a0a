/*
 * Checks fastlist::mergedMimeData, which turns the drag data of several rows into one QMimeData.
 * rowData builds one row's data from text, a single URL and, when given, bytes in a custom format.
 * The tests check the joined texts and URLs, the custom format's value, and what one row and no
 * rows give.
 */
#include "FastList/MergedMimeData.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace fastlist_tests {
namespace {

std::unique_ptr<QMimeData> rowData(const QString& text, const QString& url, const QByteArray& custom)
{
    auto data = std::make_unique<QMimeData>();
    data->setText(text);
    data->setUrls({ QUrl(url) });
    // Empty bytes leave the custom format unset, so the first row below has none.
    if (!custom.isEmpty()) {
        data->setData("application/x-corvale-turn", custom);
    }
    return data;
}

TEST(MergedMimeDataTest, SeveralRowsJoinTheirURLsAndTextsInRowOrder)
{
    std::vector<std::unique_ptr<QMimeData>> rows;
    rows.push_back(rowData("first", "file:///a", {}));
    rows.push_back(rowData("second", "file:///b", "2"));
    rows.push_back(rowData("third", "file:///c", "3"));

    const auto merged = fastlist::mergedMimeData(std::move(rows));
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->text(), "first\nsecond\nthird");
    EXPECT_EQ(merged->urls(), (QList<QUrl> { QUrl("file:///a"), QUrl("file:///b"), QUrl("file:///c") }));
    // The first row has no custom data. The merged data carries the second row's bytes alone, not
    // a join with the third row's.
    EXPECT_EQ(merged->data("application/x-corvale-turn"), "2");
}

TEST(MergedMimeDataTest, OneRowIsCarriedAsItIsAndNoRowsCarryNothing)
{
    std::vector<std::unique_ptr<QMimeData>> one;
    one.push_back(rowData("only", "file:///a", "1"));
    const QMimeData* original = one.front().get();
    // A single row's data comes back as the very same object, not a merged copy.
    EXPECT_EQ(fastlist::mergedMimeData(std::move(one)).get(), original);

    EXPECT_EQ(fastlist::mergedMimeData({}), nullptr);
}

} // namespace
} // namespace fastlist_tests
