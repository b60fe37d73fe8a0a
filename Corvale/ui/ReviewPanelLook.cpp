/*
 * Maps each ReviewPanelColor to a concrete shade, mostly taken from the application Look, and
 * builds the symbol labels, text labels, rounded backgrounds and scaled fonts the review panels
 * draw with. color() first resolves the full-strength shade and then scales its alpha by the
 * requested opacity, so a shade that is already translucent stays proportionally translucent.
 * symbolLabel creates a label and hands it to setSymbol, which can also be called later to swap
 * the symbol on an existing label. Every member is static and none keeps state between calls.
 */
#include "Corvale/ui/ReviewPanelLook.h"

#include "Corvale/ui/Icons.h"
#include "Corvale/ui/Look.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace Corvale {

namespace {

// The platform's named colours that the application look has no entry for.
const QColor reviewSystemBlue(0, 122, 255);
const QColor reviewSystemPurple(175, 82, 222);
const QColor reviewSystemTeal(48, 176, 199);

// The hierarchical styles below secondary, as shares of the text colour.
constexpr qreal reviewTertiaryShare = 0.3;
constexpr qreal reviewQuaternaryShare = 0.05;

// The body point size that design sizes are measured against. scaledFont divides by it, so a
// design size of 13 keeps the base size and 26 doubles it.
constexpr qreal reviewDesignBodySize = 13.0;

// Resolves a colour to its full-strength shade. Tertiary and quaternary are the primary text
// colour at the shares above, and clear is fully transparent.
QColor reviewBaseColor(ReviewPanelColor color)
{
    switch (color) {
    case ReviewPanelColor::primary:
        return Look::primary();
    case ReviewPanelColor::secondary:
        return Look::secondaryText();
    case ReviewPanelColor::tertiary:
        return Look::primary(reviewTertiaryShare);
    case ReviewPanelColor::quaternary:
        return Look::primary(reviewQuaternaryShare);
    case ReviewPanelColor::accent:
        return Look::accent();
    case ReviewPanelColor::green:
        return Look::green();
    case ReviewPanelColor::blue:
        return reviewSystemBlue;
    case ReviewPanelColor::purple:
        return reviewSystemPurple;
    case ReviewPanelColor::teal:
        return reviewSystemTeal;
    case ReviewPanelColor::orange:
        return Look::orange();
    case ReviewPanelColor::clear:
        return QColor(Qt::transparent);
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer, and
    // falls back to the primary text colour.
    return Look::primary();
}

} // namespace

QColor ReviewPanelLook::color(ReviewPanelColor color, qreal opacity)
{
    QColor shade = reviewBaseColor(color);
    // Multiplies the alpha rather than replacing it: a base alpha of 0.5 at opacity 0.4 gives 0.2.
    // Opacity is clamped first, so 1.5 acts as 1 and -0.2 as 0.
    shade.setAlphaF(static_cast<float>(shade.alphaF() * qBound(0.0, opacity, 1.0)));
    return shade;
}

QLabel* ReviewPanelLook::symbolLabel(const QString& symbol, const QColor& color, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    setSymbol(*label, symbol, color, size);
    return label;
}

void ReviewPanelLook::setSymbol(QLabel& label, const QString& symbol, const QColor& color, int size)
{
    // The square fixed size keeps a layout from stretching the label's box around the pixmap.
    label.setFixedSize(size, size);
    // Renders at the label's device pixel ratio so the symbol is drawn at the screen's real pixel
    // density.
    label.setPixmap(Icons::pixmap(symbol, color, size, label.devicePixelRatioF()));
    // The pixmap alone does not tell which symbol is shown; the dynamic property lets other code
    // read it back.
    label.setProperty("symbol", symbol);
}

QLabel* ReviewPanelLook::textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text makes markup-like characters in `text` show exactly as typed.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    Look::setForeground(*label, color);
    return label;
}

void ReviewPanelLook::paintRoundedRect(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill,
    const QColor& outline, qreal outlineWidth)
{
    // save and restore keep the antialiasing hint, pen and brush set below from leaking into the
    // caller's painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, fill);
    // The outline is skipped when it has no width or is fully transparent, which is the case with
    // the default arguments.
    if (outlineWidth > 0 && outline.alpha() > 0) {
        // A pen is centred on its path, so the path is inset by half the width to keep the whole
        // stroke inside `rect`. With width 2 on a 100×40 rect at radius 8, the border path is
        // 98×38 at radius 7.
        const qreal inset = outlineWidth / 2;
        QPainterPath border;
        border.addRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
        painter.setPen(QPen(outline, outlineWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(border);
    }
    painter.restore();
}

QFont ReviewPanelLook::scaledFont(const QFont& base, qreal designPointSize, QFont::Weight weight)
{
    QFont font = base;
    const qreal factor = designPointSize / reviewDesignBodySize;
    // A font sized in points keeps using points. A pixel-sized font reports a point size of -1, so
    // its pixel size is scaled and rounded instead, never below 1. For example, a 12-pixel font at
    // design size 11 gives 12×11/13 ≈ 10.15, which rounds to 10.
    if (base.pointSizeF() > 0) {
        font.setPointSizeF(base.pointSizeF() * factor);
    } else {
        font.setPixelSize(qMax(1, qRound(base.pixelSize() * factor)));
    }
    font.setWeight(weight);
    return font;
}

} // namespace Corvale
