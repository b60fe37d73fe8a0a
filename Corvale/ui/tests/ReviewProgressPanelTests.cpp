/*
 * Tests for the review progress panel that read its state only through child QLabels found by
 * object name, plus the "symbol" property of the header icon label. makeSignal builds one input
 * row, texts gathers every label with a given name and checks that it is plain text, and symbol
 * reads the header icon. Between them the tests cover the empty panel, whose explanation depends
 * on the count and flag passed in, signal rows listed in their given order, and setValues
 * replacing all earlier content.
 */
#include "Corvale/ui/review/ReviewProgressPanel.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace review_progress_panel_tests {

using Corvale::ProgressMetricKind;
using Corvale::ProgressSignal;
using Corvale::ReviewProgressPanel;

ProgressSignal makeSignal(const char* title, const char* detail, std::int64_t percent)
{
    // Each call gets a fresh random id. The metric is always fillerRate, because the tests only
    // look at the title, the detail and the percent.
    return ProgressSignal { .id = Platform::Uuid::random(),
        .metric = ProgressMetricKind::fillerRate,
        .title = QString::fromUtf8(title),
        .detail = QString::fromUtf8(detail),
        .improvementPercent = percent };
}

QStringList texts(const ReviewProgressPanel& panel, const char* name)
{
    QStringList result;
    // The texts come back in findChildren order, and the ordered-row test depends on that order
    // matching the row order.
    for (const QLabel* label : panel.findChildren<QLabel*>(QString::fromLatin1(name))) {
        // A non-fatal check on every matched label, so markup in a title or detail would show
        // literally instead of being rendered.
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << name;
        result.append(label->text());
    }
    return result;
}

QString symbol(const ReviewProgressPanel& panel)
{
    const auto* label = panel.findChild<QLabel*>(QStringLiteral("headerSymbol"));
    // A missing header label yields an empty string, so the comparison fails instead of
    // dereferencing null.
    return label != nullptr ? label->property("symbol").toString() : QString();
}

TEST(ReviewProgressPanelTest, WithoutSignalsItExplainsWhyNothingIsShown)
{
    // With no signals, the explanation text depends on the count and the flag; 1/true and 9/false
    // give different messages.
    const ReviewProgressPanel panel({}, 1, true);
    EXPECT_EQ(symbol(panel), QStringLiteral("chart.line.uptrend.xyaxis"));
    EXPECT_EQ(texts(panel, "headerTitle"), QStringList { QString::fromUtf8("进步趋势") });
    EXPECT_EQ(texts(panel, "explanation"),
        QStringList { QString::fromUtf8("已完成 1 次复盘。再完成 2 次，Corvale会比较你前后的表达变化。") });
    EXPECT_TRUE(texts(panel, "signalTitle").isEmpty());

    const ReviewProgressPanel thin({}, 9, false);
    EXPECT_EQ(texts(thin, "explanation"),
        QStringList { QString::fromUtf8("这次内容较少，暂不纳入趋势比较。多积累一些内容后，变化判断会更可靠。") });
}

TEST(ReviewProgressPanelTest, SignalsAreListedInOrderWithTheirPercentAsItIs)
{
    // The bold tags in the first title check that it is shown verbatim. Percents of 0 and -3 check
    // that no value is hidden or clamped.
    const ReviewProgressPanel panel({ makeSignal("<b>填充词</b>更少了", "每 100 词从 6 降到 6。", 0),
                                        makeSignal("保留语更少了", "比前几次略多。", -3) },
        0, false);
    EXPECT_EQ(symbol(panel), QStringLiteral("sparkles"));
    EXPECT_EQ(texts(panel, "headerTitle"), QStringList { QString::fromUtf8("这次做得更好") });
    EXPECT_TRUE(texts(panel, "explanation").isEmpty());
    EXPECT_EQ(texts(panel, "signalTitle"),
        (QStringList { QString::fromUtf8("<b>填充词</b>更少了"), QString::fromUtf8("保留语更少了") }));
    EXPECT_EQ(texts(panel, "signalDetail"),
        (QStringList { QString::fromUtf8("每 100 词从 6 降到 6。"), QString::fromUtf8("比前几次略多。") }));
    EXPECT_EQ(texts(panel, "signalImprovement"),
        (QStringList { QString::fromUtf8("改善 0%"), QString::fromUtf8("改善 -3%") }));
}

TEST(ReviewProgressPanelTest, NewValuesReplaceEveryRow)
{
    ReviewProgressPanel panel({ makeSignal("填充词更少了", "说明", 20) }, 4, true);
    // The panel is shown before setValues, so the replacement happens on a live, laid-out widget.
    panel.show();
    panel.setValues({}, 4, true);
    EXPECT_TRUE(texts(panel, "signalTitle").isEmpty());
    EXPECT_TRUE(texts(panel, "signalImprovement").isEmpty());
    EXPECT_EQ(texts(panel, "headerTitle"), QStringList { QString::fromUtf8("进步趋势") });
    // With the same count of 4 and flag true, but no signals after earlier rows, the explanation
    // is the generic one rather than the count-based one.
    EXPECT_EQ(texts(panel, "explanation"), QStringList { QString::fromUtf8("有明显改善时，这里会显示详情。") });
    EXPECT_EQ(symbol(panel), QStringLiteral("chart.line.uptrend.xyaxis"));

    panel.setValues({ makeSignal("甲", "一", 1), makeSignal("乙", "二", 2) }, 0, false);
    EXPECT_EQ(texts(panel, "signalTitle"), (QStringList { QString::fromUtf8("甲"), QString::fromUtf8("乙") }));
    EXPECT_TRUE(texts(panel, "explanation").isEmpty());
    // After two replacements there is still one header label, so setValues does not stack a new
    // header on top of the old one.
    EXPECT_EQ(panel.findChildren<QLabel*>(QStringLiteral("headerTitle")).size(), 1);
}

} // namespace review_progress_panel_tests
