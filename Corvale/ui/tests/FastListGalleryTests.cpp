/*
 * A screenshot test of FastListView holding 10,000 turn rows, scrolled to the middle with a
 * selection of two single rows, a run of three and one row far off screen. The turns feed a
 * FastList whose selection Binding reads and writes a local IDSet, and GalleryRow draws each turn.
 * Besides the shot, it checks the first visible row and the sorted selected rows. It also checks
 * that live row cells stay within the visible row count plus one.
 */
#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/tests/ScreenshotGallery.h"
#include "FastList/FastListView.h"

#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace fastlist_gallery_tests {

using Corvale::Look;
using Corvale::testing::ScreenshotGallery;

constexpr int itemCount = 10'000;
// 5,000, the row the scroll position and selection are placed around.
constexpr int middle = itemCount / 2;

struct GalleryTurn {
    int id = 0;
    QString text;
    QString detail;
    // Copied from the selection when the turns are built; bind reads it to pick the selection
    // colours.
    bool selected = false;
};

// A row as the turn list draws one: the text over a secondary line, white
// on the selection.
class GalleryRow final : public QWidget {
public:
    GalleryRow()
    {
        auto* layout = new QVBoxLayout(this);
        // 12 px either side and 6 px above and below, with 2 px between the lines.
        layout->setContentsMargins(12, 6, 12, 6);
        layout->setSpacing(2);
        for (QLabel* label : { &text_, &detail_ }) {
            label->setTextFormat(Qt::PlainText);
            layout->addWidget(label);
        }
        Look::setTextStyle(text_, Look::TextStyle::body);
        Look::setTextStyle(detail_, Look::TextStyle::caption);
    }

    void bind(const GalleryTurn& turn)
    {
        text_.setText(turn.text);
        detail_.setText(turn.detail);
        Look::setForeground(text_, turn.selected ? QColor(Qt::white) : Look::primary());
        // On the selection, the secondary line is white with alpha 200, so it stays a step dimmer
        // than the main text.
        Look::setForeground(detail_, turn.selected ? QColor(255, 255, 255, 200) : Look::secondaryText());
    }

private:
    QLabel text_;
    QLabel detail_;
};

class ScreenshotGalleryFastListTest : public ScreenshotGallery { };

TEST_F(ScreenshotGalleryFastListTest, TenThousandRowsScrolledToTheMiddleWithAMixedSelection)
{
    using List = fastlist::FastList<GalleryTurn>;
    // Two single rows and a run of three, in view; one more far off screen.
    List::IDSet selection { middle - 2, middle, middle + 1, middle + 2, 42 };
    std::vector<GalleryTurn> turns;
    for (int id = 0; id < itemCount; ++id) {
        // Seven seconds per turn, shown as mm:ss. For id 10 that is 70 seconds, "01:10", by
        // speaker 10 % 3 + 1 = 2.
        const int seconds = id * 7;
        turns.push_back({ .id = id,
            .text = QStringLiteral("第 %1 段：We should ship the review flow before Friday.").arg(id + 1),
            .detail = QStringLiteral("%1:%2 · 说话人 %3")
                          .arg(seconds / 60, 2, 10, QLatin1Char('0'))
                          .arg(seconds % 60, 2, 10, QLatin1Char('0'))
                          .arg(id % 3 + 1),
            .selected = selection.contains(id) });
    }
    // The binding's getter and setter capture selection by reference, so the list reads and writes
    // the local set directly.
    const List list = List(turns,
        fastlist::Binding<List::IDSet>([&] { return selection; }, [&](const List::IDSet& ids) { selection = ids; }),
        fastlist::RowContent<GalleryTurn>::of<GalleryRow>())
                          .rowHeight(62);

    QWidget page;
    page.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(0, 0, 0, 0);
    fastlist::FastListView<GalleryTurn> view(list);
    layout->addWidget(&view);
    // 62 × 8 + 31 = 527 pixels: eight full rows and half of a ninth.
    page.resize(520, 62 * 8 + 31);
    page.show();
    view.updateList(list.scrollToRow(middle - 3, [] {}));
    // 4,997 × 62 puts the bar at the top of row 4,997, which the first-visible-row check then
    // expects.
    view.tableView().verticalScrollBar()->setValue((middle - 3) * 62);

    const QImage shot = ScreenshotGallery::shoot(page, QStringLiteral("fast-list-10000-rows"));
    EXPECT_EQ(view.tableView().visibleRows().first, middle - 3);
    // Expected in ascending order, so 42 comes first.
    EXPECT_EQ(view.tableView().selectedRows(), (std::vector<int> { 42, middle - 2, middle, middle + 1, middle + 2 }));
    EXPECT_LE(view.tableView().liveRowCellCount(), view.tableView().visibleRows().count + 1);
    EXPECT_FALSE(shot.isNull());
}

} // namespace fastlist_gallery_tests
