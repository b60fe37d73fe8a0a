/*
 * Exercises ReviewPipelineView, a strip of four tiles, each carrying a value and joined by
 * labelled arrows. The tests read back each tile's accessible name, the arrow labels, the tile
 * geometry, each tile's QVariantAnimation transition and grabbed pixels. Whether the strip has
 * been shown decides the path. On a shown strip, a step or value change animates only the tiles it
 * touches; on a strip never shown, the change takes effect at once. finishTransitions jumps
 * running animations to their end so that pixels can be checked in the settled state.
 */
#include "Corvale/ui/review/ReviewPipelineTileView.h"
#include "Corvale/ui/review/ReviewPipelineView.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace review_pipeline_view_tests {

using Corvale::ReviewPipelineStep;
using Corvale::ReviewPipelineTileView;
using Corvale::ReviewPipelineView;

QStringList accessibleNames(const ReviewPipelineView& strip)
{
    QStringList names;
    for (const ReviewPipelineStep step : ReviewPipelineStep::allCases()) {
        // Names come back in allCases order, so the expected lists below follow the step order.
        names.append(strip.tileView(step)->accessibleName());
    }
    return names;
}

QStringList utf8(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* text : texts) {
        list.append(QString::fromUtf8(text));
    }
    return list;
}

// Ends every running tile transition.
void finishTransitions(const ReviewPipelineView& strip)
{
    for (const ReviewPipelineStep step : ReviewPipelineStep::allCases()) {
        // Stopped transitions are left alone. Setting a running one's current time to its duration
        // completes it, so its progress reads 1.0 afterwards.
        QVariantAnimation* transition = strip.tileView(step)->transition();
        if (transition->state() == QAbstractAnimation::Running) {
            transition->setCurrentTime(transition->duration());
        }
    }
}

// Pixels of a strong orange in `rect` of `image`.
int orangePixels(const QImage& image, const QRect& rect)
{
    int count = 0;
    // Both bounds are inclusive, because QRect's right() and bottom() are the last pixels inside
    // the rectangle.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The thresholds pick out saturated orange: high red, middling green and low blue. For
            // example (230, 140, 40) counts, while a grey such as (120, 120, 120) fails the red
            // test.
            if (pixel.red() > 200 && pixel.green() > 90 && pixel.green() < 190 && pixel.blue() < 90) {
                ++count;
            }
        }
    }
    return count;
}

TEST(ReviewPipelineViewTest, ThePreviewShowsFourPlainTilesJoinedByLabelledArrows)
{
    ReviewPipelineView strip(
        QString::fromUtf8("全部"), QStringLiteral("80"), QStringLiteral("40"), QStringLiteral("3"));
    // 640 is wider than the tiles need, so the centring check at the end has spare room on both
    // sides.
    strip.resize(640, strip.sizeHint().height());
    strip.show();
    // The four-value constructor leaves no step active, so no accessible name carries a state
    // word.
    EXPECT_FALSE(strip.activeStep().has_value());
    EXPECT_EQ(accessibleNames(strip), utf8({ "全部片段，全部", "本机分析，80", "重点内容，40", "练习卡片，3" }));

    QStringList arrows;
    for (const QLabel* label : strip.findChildren<QLabel*>(QStringLiteral("arrowLabel"))) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        arrows.append(label->text());
    }
    EXPECT_EQ(arrows, utf8({ "检查", "精选", "AI 分析" }));

    // Frames of 82 by 104, 7 apart from the 42-wide arrows, centred.
    const int overhang = ReviewPipelineTileView::overhang;
    // Each tile's geometry includes an overhang margin on every side; removing it leaves the frame
    // that is actually drawn.
    const QRect first = strip.tileView(ReviewPipelineStep::allFragments)
                            ->geometry()
                            .marginsRemoved(QMargins(overhang, overhang, overhang, overhang));
    const QRect second = strip.tileView(ReviewPipelineStep::localReview)
                             ->geometry()
                             .marginsRemoved(QMargins(overhang, overhang, overhang, overhang));
    const QRect last = strip.tileView(ReviewPipelineStep::cards)
                           ->geometry()
                           .marginsRemoved(QMargins(overhang, overhang, overhang, overhang));
    EXPECT_EQ(first.size(), QSize(82, 104));
    // right() is the last pixel inside, so the gap between frames is left - right - 1, which must
    // equal 7 + 42 + 7 = 56.
    EXPECT_EQ(second.left() - first.right() - 1, 7 + 42 + 7);
    EXPECT_EQ(first.top(), 12);
    // The strip is the frame height plus 12 above and 12 below: 104 + 24 = 128.
    EXPECT_EQ(strip.height(), 104 + 2 * 12);
    // The spare space left and right may differ by one pixel when the leftover width is odd.
    EXPECT_LE(std::abs(first.left() - (strip.width() - 1 - last.right())), 1);
}

TEST(ReviewPipelineViewTest, AStepChangeOnScreenEasesInWithoutOvershoot)
{
    ReviewPipelineView strip(
        QString::fromUtf8("全部"), QStringLiteral("46/80"), QStringLiteral("12/30"), QStringLiteral("0"));
    // The strip is shown before the step changes; that is what makes the change animate (compare
    // OffScreenChangesTakeEffectAtOnce).
    strip.show();
    strip.setActiveStep(ReviewPipelineStep::cloudReview);
    EXPECT_EQ(accessibleNames(strip),
        utf8({ "全部片段，全部，已完成", "本机分析，46/80，已完成", "重点内容，12/30，当前步骤", "练习卡片，0" }));

    ReviewPipelineTileView* cloud = strip.tileView(ReviewPipelineStep::cloudReview);
    QVariantAnimation* transition = cloud->transition();
    EXPECT_EQ(transition->state(), QAbstractAnimation::Running);
    // The accessible names change at once, while the drawing follows over 350 ms.
    EXPECT_EQ(transition->duration(), 350);
    // Eased: fast at first, never past its end, settled at the end.
    qreal previous = 0;
    // Sampling 20 points of the easing curve checks that it never falls and never passes 1, which
    // rules out curves that overshoot and spring back.
    for (int step = 1; step <= 20; ++step) {
        const qreal value = transition->easingCurve().valueForProgress(step / 20.0);
        EXPECT_GE(value, previous) << step;
        EXPECT_LE(value, 1.0) << step;
        previous = value;
    }
    EXPECT_DOUBLE_EQ(previous, 1.0);
    // A value above 0.25 at a quarter of the time means the motion starts fast and slows towards
    // its end.
    EXPECT_GT(transition->easingCurve().valueForProgress(0.25), 0.25);

    // 175 ms is half the 350 ms duration, so the progress must lie strictly between 0 and 1.
    transition->setCurrentTime(175);
    EXPECT_GT(cloud->transitionProgress(), 0.0);
    EXPECT_LT(cloud->transitionProgress(), 1.0);
    finishTransitions(strip);
    EXPECT_DOUBLE_EQ(cloud->transitionProgress(), 1.0);
    // The card tile had nothing to change.
    EXPECT_EQ(strip.tileView(ReviewPipelineStep::cards)->transition()->state(), QAbstractAnimation::Stopped);
}

TEST(ReviewPipelineViewTest, OffScreenChangesTakeEffectAtOnce)
{
    // This strip is never shown, so every change below must apply without animating.
    ReviewPipelineView strip(QString::fromUtf8("全部"), QStringLiteral("80"), QStringLiteral("40"), QStringLiteral("3"),
        ReviewPipelineStep::allFragments);
    EXPECT_EQ(strip.tileView(ReviewPipelineStep::allFragments)->accessibleName(),
        QString::fromUtf8("全部片段，全部，当前步骤"));
    strip.setActiveStep(ReviewPipelineStep::cards);
    strip.setValues(QString::fromUtf8("全部"), QStringLiteral("80"), QStringLiteral("40"), QStringLiteral("2/3"));
    for (const ReviewPipelineStep step : ReviewPipelineStep::allCases()) {
        EXPECT_EQ(strip.tileView(step)->transition()->state(), QAbstractAnimation::Stopped);
        // Progress 1.0 with the transition stopped means the new state is already drawn in full.
        EXPECT_DOUBLE_EQ(strip.tileView(step)->transitionProgress(), 1.0);
    }
    EXPECT_EQ(
        strip.tileView(ReviewPipelineStep::cards)->accessibleName(), QString::fromUtf8("练习卡片，2/3，当前步骤"));
    EXPECT_EQ(strip.activeStep(), ReviewPipelineStep::cards);
}

TEST(ReviewPipelineViewTest, NewValuesCrossFadeAndAnOverLimitCountIsDrawnOrange)
{
    ReviewPipelineView strip(
        QString::fromUtf8("全部"), QStringLiteral("12/30"), QStringLiteral("12/30"), QStringLiteral("1"));
    // The sizeHint height keeps the tile geometry as in real use, so the rectangles taken below
    // match what is grabbed.
    strip.resize(600, strip.sizeHint().height());
    strip.show();
    const QRect localTile = strip.tileView(ReviewPipelineStep::localReview)->geometry();
    const QImage within = strip.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // 12/30 is within its limit, so the local tile has no orange pixels.
    EXPECT_EQ(orangePixels(within, localTile), 0);

    // Only the local value changes, from 12/30 to 35/30, so only its tile may start a transition.
    strip.setValues(QString::fromUtf8("全部"), QStringLiteral("35/30"), QStringLiteral("12/30"), QStringLiteral("1"));
    QVariantAnimation* transition = strip.tileView(ReviewPipelineStep::localReview)->transition();
    EXPECT_EQ(transition->state(), QAbstractAnimation::Running);
    EXPECT_EQ(strip.tileView(ReviewPipelineStep::cloudReview)->transition()->state(), QAbstractAnimation::Stopped);
    // The accessible name takes the new value at once, before the cross-fade ends.
    EXPECT_EQ(strip.tileView(ReviewPipelineStep::localReview)->accessibleName(), QString::fromUtf8("本机分析，35/30"));
    finishTransitions(strip);
    const QImage over = strip.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // More than 20 orange pixels shows that the over-limit count is drawn orange, without
    // depending on exact glyph shapes.
    EXPECT_GT(orangePixels(over, localTile), 20);
    // The cloud tile also reads 12/30, within its limit, so it stays free of orange; this shows
    // the colour belongs to the over-limit tile alone.
    EXPECT_EQ(orangePixels(over, strip.tileView(ReviewPipelineStep::cloudReview)->geometry()), 0);
}

} // namespace review_pipeline_view_tests
