/*
 * Paints one pipeline tile with QPainter and animates between two tile states. source_ is where
 * the tile came from, target_ is where it is heading, and progress_ runs from 0 to 1. setTile
 * moves target_ into source_ and restarts a spring-eased QVariantAnimation, whose values set
 * progress_ and trigger a repaint. paintEvent blends the scale, fill, outline and colours by
 * progress_, and cross-fades the symbol or value only when they differ.
 */
#include "Corvale/ui/review/ReviewPipelineTileView.h"

#include "Corvale/ui/kit/Icons.h"
#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/kit/TransitionBlend.h"

#include <QEasingCurve>
#include <QPainter>
#include <QVariantAnimation>

namespace Corvale {

namespace {

constexpr qreal pipelineTileCornerRadius = 9;
constexpr qreal pipelineTileOutlineWidth = 2;
constexpr qreal pipelineTileStackSpacing = 5;
constexpr qreal pipelineTileSymbolHeight = 24;
constexpr qreal pipelineTileValueHeight = 25;
constexpr qreal pipelineTileTitleHeight = 16;
// The symbol's drawing at a 19-point medium weight.
constexpr int pipelineTileSymbolSize = 20;
// Room kept free on each side of the value and the title.
constexpr qreal pipelineTileTextInset = 4;
constexpr qreal pipelineTileValuePieceSpacing = 2;

// Shrinks what is drawn next about `box`'s centre when `width` would not fit.
void pipelineTileFitWidth(QPainter& painter, const QRectF& box, qreal width)
{
    const qreal room = box.width() - 2 * pipelineTileTextInset;
    if (width <= room || width <= 0) {
        return;
    }
    const qreal factor = room / width;
    painter.translate(box.center());
    painter.scale(factor, factor);
    painter.translate(-box.center());
}

} // namespace

// source_ and target_ start equal with progress_ at 1, so the first paint shows the tile at rest.
ReviewPipelineTileView::ReviewPipelineTileView(ReviewPipelineTile tile, QWidget* parent)
    : QWidget(parent)
    , source_(tile)
    , target_(std::move(tile))
{
    // 82 + 2·3 by 104 + 2·3, so the widget is 88 × 110.
    setFixedSize(frameWidth + 2 * overhang, frameHeight + 2 * overhang);
    setAccessibleName(target_.accessibilityLabel());

    transition_ = new QVariantAnimation(this);
    transition_->setObjectName(QStringLiteral("tileTransition"));
    transition_->setDuration(transitionMilliseconds);
    transition_->setStartValue(0.0);
    transition_->setEndValue(1.0);
    QEasingCurve curve;
    curve.setCustomType(TransitionBlend::spring);
    transition_->setEasingCurve(curve);
    // Each animation step stores the blend share and repaints; the last value is 1, which leaves
    // the tile at rest on target_.
    connect(transition_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        progress_ = value.toReal();
        update();
    });
}

void ReviewPipelineTileView::setTile(ReviewPipelineTile tile)
{
    // An unchanged tile does not restart a running or finished animation.
    if (tile == target_) {
        return;
    }
    transition_->stop();
    // A change during a transition starts from where that one was heading.
    source_ = target_;
    target_ = std::move(tile);
    setAccessibleName(target_.accessibilityLabel());
    // Hidden widgets skip the animation and jump straight to the new tile.
    if (!isVisible()) {
        source_ = target_;
        progress_ = 1;
        update();
        return;
    }
    // Reset before start, so the next paint shows the source state even before the first value
    // arrives.
    progress_ = 0;
    transition_->start();
    update();
}

void ReviewPipelineTileView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal t = progress_;
    const QRectF frame(overhang, overhang, frameWidth, frameHeight);

    // The scale is applied about the frame centre; the 3-pixel overhang leaves room for the
    // enlarged frame and its outline.
    const qreal scale = TransitionBlend::mix(source_.marks.scale(), target_.marks.scale(), t);
    painter.translate(frame.center());
    painter.scale(scale, scale);
    painter.translate(-frame.center());

    Look::paintRoundedRect(painter, frame, pipelineTileCornerRadius,
        TransitionBlend::mix(Look::color(source_.color, source_.marks.backgroundOpacity()),
            Look::color(target_.color, target_.marks.backgroundOpacity()), t),
        TransitionBlend::mix(Look::color(source_.color, source_.marks.outlineOpacity()),
            Look::color(target_.color, target_.marks.outlineOpacity()), t),
        pipelineTileOutlineWidth);

    const qreal stackHeight
        = pipelineTileSymbolHeight + pipelineTileValueHeight + pipelineTileTitleHeight + 2 * pipelineTileStackSpacing;
    // The stack is 24 + 25 + 16 + 2·5 = 75 high, so in a 104-high frame starting at 3 it begins at
    // 3 + (104 − 75)/2 = 17.5.
    const qreal top = frame.top() + (frame.height() - stackHeight) / 2;
    const QRectF symbolBox(frame.left(), top, frame.width(), pipelineTileSymbolHeight);
    const QRectF valueBox(
        frame.left(), symbolBox.bottom() + pipelineTileStackSpacing, frame.width(), pipelineTileValueHeight);
    const QRectF titleBox(
        frame.left(), valueBox.bottom() + pipelineTileStackSpacing, frame.width(), pipelineTileTitleHeight);

    const QColor sourceSymbolColor = Look::color(source_.symbolColor());
    const QColor targetSymbolColor = Look::color(target_.symbolColor());
    // The same symbol is drawn once in a blended colour. A different symbol is drawn twice, the
    // old at opacity 1 − t and the new at t.
    if (source_.shownSymbol() == target_.shownSymbol()) {
        paintSymbol(
            painter, symbolBox, target_.shownSymbol(), TransitionBlend::mix(sourceSymbolColor, targetSymbolColor, t));
    } else {
        painter.setOpacity(1 - t);
        paintSymbol(painter, symbolBox, source_.shownSymbol(), sourceSymbolColor);
        painter.setOpacity(t);
        paintSymbol(painter, symbolBox, target_.shownSymbol(), targetSymbolColor);
        painter.setOpacity(1);
    }

    if (source_.value == target_.value) {
        paintValue(painter, valueBox, target_.value);
    } else {
        painter.setOpacity(1 - t);
        paintValue(painter, valueBox, source_.value);
        painter.setOpacity(t);
        paintValue(painter, valueBox, target_.value);
        painter.setOpacity(1);
    }

    // The title is never cross-faded: paintTitle always draws target_.title, and only its colour
    // blends.
    paintTitle(painter, titleBox,
        TransitionBlend::mix(Look::color(source_.titleColor()), Look::color(target_.titleColor()), t));
}

void ReviewPipelineTileView::paintSymbol(
    QPainter& painter, const QRectF& box, const QString& symbol, const QColor& color) const
{
    // The ratio includes the painter's current horizontal scale, so the enlarged tile's icon is
    // rasterised at the density it is drawn at. It is never below 1.
    const qreal ratio = devicePixelRatioF() * painter.transform().m11();
    const QPixmap pixmap = Icons::pixmap(symbol, color, pipelineTileSymbolSize, qMax<qreal>(1, ratio));
    // A 20 × 20 square centred in the symbol box, filled from the whole pixmap whatever its pixel
    // size.
    const QRectF target(box.center().x() - pipelineTileSymbolSize / 2.0,
        box.center().y() - pipelineTileSymbolSize / 2.0, pipelineTileSymbolSize, pipelineTileSymbolSize);
    painter.drawPixmap(target, pixmap, QRectF(QPointF(0, 0), QSizeF(pixmap.size())));
}

void ReviewPipelineTileView::paintValue(QPainter& painter, const QRectF& box, const QString& value) const
{
    const ProgressValueParts parts = ProgressValueParts::of(value);
    painter.save();
    if (!parts.isCountAgainstLimit) {
        const QFont font = Look::font(Look::TextStyle::title3, QFont::Bold);
        const QFontMetricsF metrics(font);
        const qreal width = metrics.horizontalAdvance(parts.whole);
        pipelineTileFitWidth(painter, box, width);
        // Centres the line box vertically: top + (box height − line height)/2, plus the ascent to
        // reach the baseline.
        const qreal baseline = box.top() + (box.height() - metrics.height()) / 2 + metrics.ascent();
        painter.setFont(font);
        painter.setPen(Look::primary());
        painter.drawText(QPointF(box.center().x() - width / 2, baseline), parts.whole);
        painter.restore();
        return;
    }
    const QFont countFont = Look::font(Look::TextStyle::title2, QFont::Bold);
    // The limit's small monospaced face.
    const QFont smallFont = Look::monospacedFont(9, QFont::Medium);
    const QFontMetricsF countMetrics(countFont);
    const qreal countWidth = countMetrics.horizontalAdvance(parts.count);
    const qreal limitWidth = QFontMetricsF(smallFont).horizontalAdvance(parts.limitText);
    // One combined width serves both the fit and the left edge, so the count and the limit are
    // centred as a single unit and share the count's baseline.
    const qreal width = countWidth + pipelineTileValuePieceSpacing + limitWidth;
    pipelineTileFitWidth(painter, box, width);
    const qreal left = box.center().x() - width / 2;
    const qreal baseline = box.top() + (box.height() - countMetrics.height()) / 2 + countMetrics.ascent();

    painter.setFont(countFont);
    // Over the limit, both pieces turn orange, with the limit at 80% opacity.
    painter.setPen(parts.isOverLimit ? Look::orange() : Look::primary());
    painter.drawText(QPointF(left, baseline), parts.count);
    painter.setFont(smallFont);
    painter.setPen(parts.isOverLimit ? Look::color(NamedColor::orange, 0.8) : Look::secondaryText());
    painter.drawText(QPointF(left + countWidth + pipelineTileValuePieceSpacing, baseline), parts.limitText);
    painter.restore();
}

void ReviewPipelineTileView::paintTitle(QPainter& painter, const QRectF& box, const QColor& color) const
{
    const QFont font = Look::font(Look::TextStyle::caption2);
    const QFontMetricsF metrics(font);
    // Elided to the box width less the 4-point inset on each side, so 74 in an 82-wide tile.
    const QString title = metrics.elidedText(target_.title, Qt::ElideRight, box.width() - 2 * pipelineTileTextInset);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, title);
}

} // namespace Corvale
