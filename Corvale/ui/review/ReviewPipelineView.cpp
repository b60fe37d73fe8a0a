/*
 * Lays out a strip of tile views separated by arrow widgets, centred by stretches on a translucent
 * rounded background. The values and the active step are kept in members. Each setter recomputes
 * content_ through ReviewPipelineContent::make and hands every tile its new state, and each tile
 * animates its own change. The arrows are built once from the first content's labels, and render
 * never updates them.
 */
#include "Corvale/ui/review/ReviewPipelineView.h"

#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/review/ReviewPipelineTileView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace Corvale {

namespace {

constexpr int pipelineStripPadding = 12;
constexpr int pipelineStripSpacing = 7;
constexpr qreal pipelineStripCornerRadius = 12;
constexpr qreal pipelineStripBackgroundOpacity = 0.55;
constexpr int pipelineArrowWidth = 42;
constexpr int pipelineArrowSymbolHeight = 24;

} // namespace

// values_ holds the all, local, cloud and card values at indices 0 to 3, the order make receives
// them in.
ReviewPipelineView::ReviewPipelineView(QString allValue, QString localValue, QString cloudValue, QString cardValue,
    std::optional<ReviewPipelineStep> activeStep, QWidget* parent)
    : QWidget(parent)
    , values_ { std::move(allValue), std::move(localValue), std::move(cloudValue), std::move(cardValue) }
    , activeStep_(activeStep)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    content_ = ReviewPipelineContent::make(values_[0], values_[1], values_[2], values_[3], activeStep_);

    // The tiles leave room around their frames for the enlarged active one;
    // the margins and spacing give that room back.
    const int overhang = ReviewPipelineTileView::overhang;
    auto* row = new QHBoxLayout(this);
    // 12 − 3 = 9 margins and 7 − 3 = 4 spacing. Adding each tile's 3-pixel overhang puts the
    // visible frames 12 from the strip's edge and 7 from the neighbouring arrows.
    row->setContentsMargins(pipelineStripPadding - overhang, pipelineStripPadding - overhang,
        pipelineStripPadding - overhang, pipelineStripPadding - overhang);
    row->setSpacing(pipelineStripSpacing - overhang);
    row->addStretch(1);
    for (std::size_t index = 0; index < tiles_.size(); ++index) {
        if (index > 0) {
            // An arrow goes before every tile but the first and takes the label at index − 1, so
            // arrowLabels has one entry fewer than the tiles.
            row->addWidget(makeArrow(content_.arrowLabels[index - 1]), 0, Qt::AlignVCenter);
        }
        tiles_[index] = new ReviewPipelineTileView(content_.tiles[index], this);
        row->addWidget(tiles_[index], 0, Qt::AlignVCenter);
    }
    row->addStretch(1);
}

QWidget* ReviewPipelineView::makeArrow(const QString& label)
{
    const QColor tertiary = Look::tertiary();
    auto* arrow = new QWidget(this);
    arrow->setFixedWidth(pipelineArrowWidth);
    auto* stack = new QVBoxLayout(arrow);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);

    auto* symbolHolder = new QWidget(arrow);
    symbolHolder->setFixedHeight(pipelineArrowSymbolHeight);
    auto* symbolLine = new QHBoxLayout(symbolHolder);
    symbolLine->setContentsMargins(0, 0, 0, 0);
    // The arrow symbol is sized to the body font's line height.
    symbolLine->addWidget(Look::symbolLabel(ReviewPipelineContent::arrowSymbol(), tertiary,
                              QFontMetrics(Look::font(Look::TextStyle::body)).height(), symbolHolder),
        0, Qt::AlignCenter);
    stack->addWidget(symbolHolder);

    QLabel* text = Look::textLabel(label, Look::font(Look::TextStyle::caption2), tertiary, arrow);
    text->setObjectName(QStringLiteral("arrowLabel"));
    text->setAlignment(Qt::AlignHCenter);
    stack->addWidget(text);
    return arrow;
}

void ReviewPipelineView::setActiveStep(std::optional<ReviewPipelineStep> activeStep)
{
    activeStep_ = activeStep;
    // Re-renders every tile; a tile whose state is unchanged ignores setTile and keeps its
    // animation.
    render();
}

void ReviewPipelineView::setValues(QString allValue, QString localValue, QString cloudValue, QString cardValue)
{
    values_ = { std::move(allValue), std::move(localValue), std::move(cloudValue), std::move(cardValue) };
    render();
}

void ReviewPipelineView::render()
{
    content_ = ReviewPipelineContent::make(values_[0], values_[1], values_[2], values_[3], activeStep_);
    for (std::size_t index = 0; index < tiles_.size(); ++index) {
        tiles_[index]->setTile(content_.tiles[index]);
    }
}

ReviewPipelineTileView* ReviewPipelineView::tileView(ReviewPipelineStep step) const
{
    // The step's raw value is used directly as the tile index.
    return tiles_[static_cast<std::size_t>(step.rawValue())];
}

void ReviewPipelineView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Paints only the strip's background; the tiles and arrows paint themselves on top.
    Look::paintRoundedRect(painter, QRectF(rect()), pipelineStripCornerRadius,
        Look::color(NamedColor::quaternary, pipelineStripBackgroundOpacity));
}

} // namespace Corvale
