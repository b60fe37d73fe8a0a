/*
 * Checks that ReviewPipelineContent::make lays out four tiles in ReviewPipelineStep::allCases
 * order, with three labelled arrows between them. Each tile's marks come from the optional active
 * step: the active tile is current, every earlier tile is done and later tiles stay plain. The
 * marks decide the shown symbol, the symbol and title colours, the opacities and the scale. They
 * also set the accessibility label, which joins title, value and a state suffix with a full-width
 * comma.
 */
#include "Corvale/review-ui/ReviewPipelineContent.h"

#include <gtest/gtest.h>

namespace review_pipeline_content_tests {

using Corvale::NamedColor;
using Corvale::ReviewPipelineContent;
using Corvale::ReviewPipelineStep;
using Corvale::ReviewPipelineTile;

// Builds content with fixed values for the four tiles in order, so each test varies only the
// active step.
ReviewPipelineContent strip(std::optional<ReviewPipelineStep> activeStep)
{
    return ReviewPipelineContent::make(
        QString::fromUtf8("全部"), QStringLiteral("46/80"), QStringLiteral("12/30"), QStringLiteral("3"), activeStep);
}

// What a tile shows of its marks, in one line.
struct TileLook {
    const char* symbol;
    NamedColor symbolColor;
    NamedColor titleColor;
    double background;
    double outline;
    double scale;
};

// Traces by tile title so a failure names the tile. It checks shownSymbol rather than symbol
// because a done tile swaps its own symbol for a checkmark.
void expectLook(const ReviewPipelineTile& tile, const TileLook& look)
{
    SCOPED_TRACE(tile.title.toStdString());
    EXPECT_EQ(tile.shownSymbol(), QString::fromUtf8(look.symbol));
    EXPECT_EQ(tile.symbolColor(), look.symbolColor);
    EXPECT_EQ(tile.titleColor(), look.titleColor);
    EXPECT_DOUBLE_EQ(tile.marks.backgroundOpacity(), look.background);
    EXPECT_DOUBLE_EQ(tile.marks.outlineOpacity(), look.outline);
    EXPECT_DOUBLE_EQ(tile.marks.scale(), look.scale);
}

// Plain tiles use this colour for symbol and title, and done tiles for their title.
constexpr auto secondary = NamedColor::secondary;

TEST(ReviewPipelineContentTest, TilesAndArrowsInTheirOrder)
{
    const ReviewPipelineContent content = strip(std::nullopt);
    const char* symbols[]
        = { "text.line.first.and.arrowtriangle.forward", "laptopcomputer", "cloud", "rectangle.stack" };
    const char* titles[] = { "全部片段", "本机分析", "重点内容", "练习卡片" };
    const NamedColor colors[] = { NamedColor::purple, NamedColor::teal, NamedColor::blue, NamedColor::orange };
    const char* values[] = { "全部", "46/80", "12/30", "3" };
    // The tile index doubles as the step's position in allCases, so the four parallel arrays must
    // stay in that order.
    for (std::size_t index = 0; index < 4; ++index) {
        const ReviewPipelineTile& tile = content.tiles[index];
        EXPECT_EQ(tile.step, ReviewPipelineStep::allCases()[index]);
        EXPECT_EQ(tile.symbol, QString::fromUtf8(symbols[index]));
        EXPECT_EQ(tile.title, QString::fromUtf8(titles[index]));
        EXPECT_EQ(tile.color, colors[index]);
        EXPECT_EQ(tile.value, QString::fromUtf8(values[index]));
    }
    // Three labels, one for each gap between the four tiles.
    EXPECT_EQ(content.arrowLabels[0], QString::fromUtf8("检查"));
    EXPECT_EQ(content.arrowLabels[1], QString::fromUtf8("精选"));
    EXPECT_EQ(content.arrowLabels[2], QStringLiteral("AI 分析"));
    EXPECT_EQ(ReviewPipelineContent::arrowSymbol(), QStringLiteral("arrow.right"));
}

TEST(ReviewPipelineContentTest, WithoutAnActiveStepEveryTileIsPlain)
{
    const ReviewPipelineContent content = strip(std::nullopt);
    const char* symbols[]
        = { "text.line.first.and.arrowtriangle.forward", "laptopcomputer", "cloud", "rectangle.stack" };
    const char* labels[] = { "全部片段，全部", "本机分析，46/80", "重点内容，12/30", "练习卡片，3" };
    for (std::size_t index = 0; index < 4; ++index) {
        const ReviewPipelineTile& tile = content.tiles[index];
        EXPECT_FALSE(tile.marks.isActive);
        EXPECT_FALSE(tile.marks.isDone);
        // Plain look: secondary colours, background 0.07, no outline and no enlargement.
        expectLook(tile, { symbols[index], secondary, secondary, 0.07, 0.0, 1.0 });
        EXPECT_EQ(tile.accessibilityLabel(), QString::fromUtf8(labels[index]));
    }
}

TEST(ReviewPipelineContentTest, TheFirstStepActiveLeavesTheOthersPlain)
{
    // The first step has no earlier step, so nothing is marked done.
    const ReviewPipelineContent content = strip(ReviewPipelineStep::allFragments);
    expectLook(content.tiles[0],
        { "text.line.first.and.arrowtriangle.forward", NamedColor::purple, NamedColor::purple, 0.22, 0.9, 1.035 });
    expectLook(content.tiles[1], { "laptopcomputer", secondary, secondary, 0.07, 0.0, 1.0 });
    expectLook(content.tiles[2], { "cloud", secondary, secondary, 0.07, 0.0, 1.0 });
    expectLook(content.tiles[3], { "rectangle.stack", secondary, secondary, 0.07, 0.0, 1.0 });
    EXPECT_EQ(content.tiles[0].accessibilityLabel(), QString::fromUtf8("全部片段，全部，当前步骤"));
    EXPECT_EQ(content.tiles[1].accessibilityLabel(), QString::fromUtf8("本机分析，46/80"));
}

TEST(ReviewPipelineContentTest, TheCardsStepActiveMarksEveryEarlierStepDone)
{
    const ReviewPipelineContent content = strip(ReviewPipelineStep::cards);
    // Done tiles keep their own colour on the checkmark but drop the title to secondary, with
    // background 0.12 and no outline.
    expectLook(content.tiles[0], { "checkmark.circle.fill", NamedColor::purple, secondary, 0.12, 0.0, 1.0 });
    expectLook(content.tiles[1], { "checkmark.circle.fill", NamedColor::teal, secondary, 0.12, 0.0, 1.0 });
    expectLook(content.tiles[2], { "checkmark.circle.fill", NamedColor::blue, secondary, 0.12, 0.0, 1.0 });
    // The active tile uses its colour for both symbol and title, with background 0.22, outline 0.9
    // and scale 1.035.
    expectLook(content.tiles[3], { "rectangle.stack", NamedColor::orange, NamedColor::orange, 0.22, 0.9, 1.035 });
    EXPECT_EQ(content.tiles[0].accessibilityLabel(), QString::fromUtf8("全部片段，全部，已完成"));
    EXPECT_EQ(content.tiles[2].accessibilityLabel(), QString::fromUtf8("重点内容，12/30，已完成"));
    EXPECT_EQ(content.tiles[3].accessibilityLabel(), QString::fromUtf8("练习卡片，3，当前步骤"));
}

TEST(ReviewPipelineContentTest, AtMostOneTileIsActiveAndEveryTileBeforeItIsDone)
{
    for (const ReviewPipelineStep active : ReviewPipelineStep::allCases()) {
        const ReviewPipelineContent content = strip(active);
        std::string marks;
        for (const ReviewPipelineTile& tile : content.tiles) {
            marks += tile.marks.isActive ? "A" : tile.marks.isDone ? "D" : "-";
        }
        // For cloudReview, raw value 2, this builds "DDA-": two done tiles, the active one, then
        // one plain tile.
        const std::string expected = std::string(static_cast<std::size_t>(active.rawValue()), 'D') + "A"
            + std::string(static_cast<std::size_t>(3 - active.rawValue()), '-');
        EXPECT_EQ(marks, expected) << active.rawValue();
    }
}

TEST(ReviewPipelineContentTest, TheAccessibilityLabelKeepsTheValueAsGiven)
{
    // Values are text, not parsed counts. An empty value, one above its limit, a bare "/30" and
    // "abc" all pass through unchanged into the label.
    const ReviewPipelineContent content = ReviewPipelineContent::make(QString(), QStringLiteral("35/30"),
        QStringLiteral("/30"), QStringLiteral("abc"), ReviewPipelineStep::cloudReview);
    EXPECT_EQ(content.tiles[0].accessibilityLabel(), QString::fromUtf8("全部片段，，已完成"));
    EXPECT_EQ(content.tiles[1].accessibilityLabel(), QString::fromUtf8("本机分析，35/30，已完成"));
    EXPECT_EQ(content.tiles[2].accessibilityLabel(), QString::fromUtf8("重点内容，/30，当前步骤"));
    // The tile after the active one gets no suffix.
    EXPECT_EQ(content.tiles[3].accessibilityLabel(), QString::fromUtf8("练习卡片，abc"));
}

} // namespace review_pipeline_content_tests
