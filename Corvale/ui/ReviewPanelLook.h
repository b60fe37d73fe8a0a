#pragma once

#include "Corvale/review-ui/ReviewPanelColor.h"

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QPainter;
class QRectF;
class QWidget;

namespace Corvale {

// The shades, symbols and rounded backgrounds the review panels and the
// pipeline strip draw with, on top of the application's look.
class ReviewPanelLook {
public:
    // The colour at `opacity` (0 to 1) of its own alpha.
    static QColor color(ReviewPanelColor color, qreal opacity = 1.0);

    // A label showing `symbol` at `size` pixels in `color`; its dynamic
    // property "symbol" names the symbol shown.
    static QLabel* symbolLabel(const QString& symbol, const QColor& color, int size, QWidget* parent);
    static void setSymbol(QLabel& label, const QString& symbol, const QColor& color, int size);

    // A plain-text label in `font` and `color`.
    static QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent);

    // Fills `rect` as a rounded rectangle and, with a positive
    // `outlineWidth`, draws its outline inside it.
    static void paintRoundedRect(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill,
        const QColor& outline = QColor(Qt::transparent), qreal outlineWidth = 0);

    // The application font's body size scaled to a size given against the
    // design's 13-point body.
    static QFont scaledFont(const QFont& base, qreal designPointSize, QFont::Weight weight);
};

} // namespace Corvale
