#pragma once

#include "Corvale/shell/NamedColor.h"

#include <QColor>
#include <QFont>
#include <QString>

class QApplication;
class QLabel;
class QPainter;
class QRectF;
class QWidget;

namespace Corvale {

// The application's text styles and named colours, and the plain-text
// labels, symbols and rounded grounds the screens are drawn with. Sizes
// follow the application font the way the desktop of the original design
// relates its styles to a 13-point body; points are device-independent
// pixels.
class Look {
public:
    enum class TextStyle {
        largeTitle,
        title,
        title2,
        title3,
        headline,
        subheadline,
        body,
        callout,
        footnote,
        caption,
        caption2,
    };

    // The style's font at its own weight, relative to the application font.
    static QFont font(TextStyle style);
    static QFont font(TextStyle style, QFont::Weight weight);
    // The style's font relative to `base`, taken as the body size.
    static QFont font(TextStyle style, QFont::Weight weight, const QFont& base);
    // The system's monospaced face at `designSize` against the 13-point
    // body, relative to the application font.
    static QFont monospacedFont(qreal designSize, QFont::Weight weight);
    // The style's size against a 13-point body.
    static qreal designSize(TextStyle style) noexcept;
    static QFont::Weight weight(TextStyle style) noexcept;

    // The system blue that marks selection and the default action.
    static QColor accent();
    // The text colour of the application palette at `opacity` (0 to 1).
    static QColor primary(qreal opacity = 1.0);
    // The dimmer hierarchical styles, ever fainter shades of the text
    // colour; quaternary also fills faint grounds.
    static QColor secondaryText();
    static QColor tertiary();
    static QColor quaternary();
    // The platform's named colours (its blue is also the accent).
    static QColor blue();
    static QColor green();
    static QColor orange();
    static QColor purple();
    static QColor red();
    static QColor teal();
    static QColor yellow();
    static QColor separator();
    // The named colour at `opacity` (0 to 1) of its own alpha.
    static QColor color(NamedColor color, qreal opacity = 1.0);

    // `color` as a style-sheet colour, its opacity kept.
    static QString css(const QColor& color);

    // Gives `widget` the style's font (and `weight`, when given).
    static void setTextStyle(QWidget& widget, TextStyle style);
    static void setTextStyle(QWidget& widget, TextStyle style, QFont::Weight weight);
    // Draws `widget`'s text, and that of its children, in `color`.
    static void setForeground(QWidget& widget, const QColor& color);

    // A single-line label that shows `text` as it is, in `font` and `color`.
    static QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent);
    // An empty one named `objectName`, for a page that fills it in later.
    static QLabel* namedLabel(const QString& objectName, const QFont& font, const QColor& color, QWidget* parent);

    // A label showing `symbol` at `size` pixels in `color`; its dynamic
    // property "symbol" names the symbol shown.
    static QLabel* symbolLabel(const QString& symbol, const QColor& color, int size, QWidget* parent);
    static void setSymbol(QLabel& label, const QString& symbol, const QColor& color, int size);
    // The size of a symbol that stands beside text in `font`.
    static int symbolSize(const QFont& font);

    // Fills `rect` as a rounded rectangle and, with a positive
    // `outlineWidth`, draws its outline inside it.
    static void paintRoundedRect(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill,
        const QColor& outline = QColor(Qt::transparent), qreal outlineWidth = 0);

    // The application's look, once at start-up: a font family that has the
    // Chinese glyphs first (keeping the system's size), the accent as the
    // palette's highlight. Calling it again changes nothing further.
    static void applyApplicationLook(QApplication& application);

    // The family applyApplicationLook puts first.
    static QString cjkFontFamily();
};

} // namespace Corvale
