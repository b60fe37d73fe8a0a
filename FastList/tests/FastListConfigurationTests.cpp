/*
 * Tests the list value's configuration. A plain list leaves every callback unset, and each
 * modifier returns a changed copy in which a repeated modifier replaces the earlier setting.
 * Reload tokens compare by both type and value. The selection binding adapts a single or absent
 * selection to a set of IDs.
 */
#include "FastList/FastList.h"

#include "TestRows.h"

#include <QString>

#include <gtest/gtest.h>

namespace fastlist_tests {
namespace {

using fastlist::AnyHashable;
using fastlist::Binding;
using fastlist::FastListActionRole;
using fastlist::HorizontalEdge;
using fastlist::SwipeAction;

// One do-nothing action whose title alone tells which closure produced it.
std::vector<SwipeAction> swipeTitled(const QString& title)
{
    return { SwipeAction(title, FastListActionRole::normal, std::nullopt, std::nullopt, [] {}) };
}

TEST(FastListConfigurationTest, AListWithoutModifiersHasEveryCallbackUnsetAndAutomaticHeights)
{
    SelectionStore store;
    const List list(rowsUpTo(3), store.binding(), labels());
    const auto& c = list.configuration;

    EXPECT_FALSE(c.onDoubleClick);
    EXPECT_FALSE(c.onReturnKey);
    EXPECT_FALSE(c.leadingSwipe);
    EXPECT_FALSE(c.trailingSwipe);
    EXPECT_FALSE(c.contextMenu);
    EXPECT_FALSE(c.dragURL);
    EXPECT_FALSE(c.pasteboardItem);
    EXPECT_FALSE(c.onDragSessionBegan);
    EXPECT_FALSE(c.onDragSessionEnded);
    EXPECT_FALSE(c.onTopRowChange);
    EXPECT_FALSE(c.onReachEnd);
    // Without onReachEnd, the threshold reads 0.
    EXPECT_EQ(c.reachEndThreshold, 0);
    EXPECT_FALSE(c.scrollToID.has_value());
    EXPECT_FALSE(c.onScrolledToID);
    EXPECT_FALSE(c.reloadID.has_value());
    // No rowHeight means heights are measured automatically.
    EXPECT_FALSE(c.rowHeight.has_value());
    EXPECT_EQ(list.items()->size(), 3u);
}

TEST(FastListConfigurationTest, SwipeActionsKeepBothEdgesAndASecondCallForOneEdgeReplacesTheFirst)
{
    const List base(rowsUpTo(1), labels());
    const List list = base.swipeActions(HorizontalEdge::leading, [](const Row&) { return swipeTitled("lead"); })
                          .swipeActions(HorizontalEdge::trailing, [](const Row&) { return swipeTitled("trail"); })
                          .swipeActions(HorizontalEdge::trailing, [](const Row&) { return swipeTitled("trail 2"); });

    ASSERT_TRUE(list.configuration.leadingSwipe);
    ASSERT_TRUE(list.configuration.trailingSwipe);
    // Calling each stored closure on a default Row shows which one survived: the third call
    // replaced the second for the trailing edge, and the leading edge is untouched.
    EXPECT_EQ(list.configuration.leadingSwipe(Row {})[0].title, "lead");
    EXPECT_EQ(list.configuration.trailingSwipe(Row {})[0].title, "trail 2");
    // Modifiers return a copy; the list they were applied to is unchanged.
    EXPECT_FALSE(base.configuration.leadingSwipe);
}

TEST(FastListConfigurationTest, EachModifierSetsItsFieldsAndTheLastApplicationWins)
{
    int firstReachEnd = 0;
    // Each setting is applied twice where it can be, so the later value must win: height 62, token
    // "revision 2", threshold 5.
    const List list = List(rowsUpTo(1), labels())
                          .rowHeight(40)
                          .rowHeight(62)
                          .reloadID(1)
                          .reloadID(QStringLiteral("revision 2"))
                          .onReachEnd(3, [&] { ++firstReachEnd; })
                          .onReachEnd(5, [] {})
                          .scrollToRow(7, [] {})
                          .onRowDragURL([](const Row&) { return std::optional<QUrl>(QUrl("file:///a")); })
                          .onDragSession([](QDrag&) {}, [] {});
    const auto& c = list.configuration;

    EXPECT_EQ(c.rowHeight, 62.0);
    ASSERT_TRUE(c.reloadID.has_value());
    EXPECT_EQ(*c.reloadID, AnyHashable(QStringLiteral("revision 2")));
    EXPECT_EQ(c.reachEndThreshold, 5);
    // Running the stored callback proves it is the second one, because the first one's counter
    // stays at zero.
    c.onReachEnd();
    EXPECT_EQ(firstReachEnd, 0);
    // scrollToRow stores its argument as scrollToID together with the completion callback.
    EXPECT_EQ(c.scrollToID, 7);
    EXPECT_TRUE(c.onScrolledToID);
    EXPECT_TRUE(c.dragURL);
    EXPECT_TRUE(c.onDragSessionBegan);
    EXPECT_TRUE(c.onDragSessionEnded);
    // Passing nullopt to rowHeight leaves the height automatic.
    EXPECT_FALSE(List(rowsUpTo(1), labels()).rowHeight(std::nullopt).configuration.rowHeight.has_value());
}

TEST(FastListConfigurationTest, ReloadTokensCompareByTypeAndValue)
{
    EXPECT_EQ(AnyHashable(3), AnyHashable(3));
    EXPECT_NE(AnyHashable(3), AnyHashable(4));
    // Same number, another type: another token.
    EXPECT_NE(AnyHashable(3), AnyHashable(3L));
    EXPECT_NE(AnyHashable(QStringLiteral("3")), AnyHashable(3));
    EXPECT_EQ(AnyHashable(QStringLiteral("a")), AnyHashable(QStringLiteral("a")));
    ASSERT_NE(AnyHashable(5).get<int>(), nullptr);
    EXPECT_EQ(*AnyHashable(5).get<int>(), 5);
    // get<T> yields null whenever T is not the exact stored type, even when the stored value
    // converts to T.
    EXPECT_EQ(AnyHashable(5).get<long>(), nullptr);
}

TEST(FastListConfigurationTest, SingleSelectionReadsAsASetAndStoresOneOfTheWrittenIDs)
{
    std::optional<int> selected;
    int writes = 0;
    // A single-selection binding: the list reads it as a set of at most one ID.
    const List list(rowsUpTo(5),
        Binding<std::optional<int>>([&] { return selected; },
            [&](const std::optional<int>& id) {
                selected = id;
                ++writes;
            }),
        labels());

    EXPECT_TRUE(list.selection().get().empty());

    // Writing two IDs stores one of them; the test accepts either.
    list.selection().set({ 2, 4 });
    ASSERT_TRUE(selected.has_value());
    EXPECT_TRUE(*selected == 2 || *selected == 4);
    EXPECT_EQ(list.selection().get(), IDSet { *selected });

    // Writing the empty set clears the optional. That gives two writes in all, one per set call.
    list.selection().set({});
    EXPECT_FALSE(selected.has_value());
    EXPECT_EQ(writes, 2);
}

TEST(FastListConfigurationTest, WithoutSelectionWhatIsWrittenReachesNoOne)
{
    // A list built with no selection binding at all.
    const List list(rowsUpTo(3), labels());
    list.selection().set({ 1, 2 });
    EXPECT_TRUE(list.selection().get().empty());
}

} // namespace
} // namespace fastlist_tests
