/*
 * Builds a pipeline tile from a step's fixed look and derives what the tile shows from its marks:
 * the symbol, the colours of symbol and title, and the spoken label. make computes the marks once,
 * so every derived method agrees with the active step.
 */
#include "Corvale/review-ui/ReviewPipelineTile.h"

#include <array>

namespace Corvale {

namespace {

// The fixed symbol, title and colour of one step, held as UTF-8 literals until a tile is made.
struct StepLook {
    const char* symbol;
    const char* title;
    NamedColor color;
};

const StepLook& stepLook(ReviewPipelineStep step)
{
    // The table is indexed by rawValue, so the rows must stay in step order: allFragments,
    // localReview, cloudReview, cards.
    static const std::array<StepLook, 4> looks { {
        { "text.line.first.and.arrowtriangle.forward", "全部片段", NamedColor::purple },
        { "laptopcomputer", "本机分析", NamedColor::teal },
        { "cloud", "重点内容", NamedColor::blue },
        { "rectangle.stack", "练习卡片", NamedColor::orange },
    } };
    return looks[static_cast<std::size_t>(step.rawValue())];
}

} // namespace

ReviewPipelineTile ReviewPipelineTile::make(
    ReviewPipelineStep step, const QString& value, std::optional<ReviewPipelineStep> activeStep)
{
    const StepLook& look = stepLook(step);
    return ReviewPipelineTile {
        .step = step,
        .symbol = QString::fromUtf8(look.symbol),
        .title = QString::fromUtf8(look.title),
        .color = look.color,
        .value = value,
        .marks = ReviewPipelineTileMarks::of(step, activeStep),
    };
}

QString ReviewPipelineTile::shownSymbol() const
{
    // A done tile swaps its symbol for the checkmark, while an active tile keeps its own symbol.
    return marks.isDone ? QStringLiteral("checkmark.circle.fill") : symbol;
}

NamedColor ReviewPipelineTile::symbolColor() const noexcept
{
    // For example, the cards tile while cloudReview is active is neither active nor done, so its
    // symbol and title are both secondary.
    return marks.tintsSymbol() ? color : NamedColor::secondary;
}

NamedColor ReviewPipelineTile::titleColor() const noexcept
{
    return marks.tintsTitle() ? color : NamedColor::secondary;
}

QString ReviewPipelineTile::accessibilityLabel() const
{
    QString label = title + QString::fromUtf8("，") + value;
    // At most one suffix is added. The marks never make a tile both active and done, and a tile
    // with neither mark gets no suffix.
    if (marks.isActive) {
        label += QString::fromUtf8("，当前步骤");
    } else if (marks.isDone) {
        label += QString::fromUtf8("，已完成");
    }
    return label;
}

} // namespace Corvale
