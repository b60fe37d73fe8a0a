#pragma once

#include <QColor>
#include <QFont>

class QApplication;
class QWidget;

namespace Corvale {

// The application's text styles and named colours. Sizes follow the
// application font the way the desktop of the original design relates its
// styles to a 13-point body; points are device-independent pixels.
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
    // The style's size against a 13-point body.
    static qreal designSize(TextStyle style) noexcept;
    static QFont::Weight weight(TextStyle style) noexcept;

    // The system blue that marks selection and the default action.
    static QColor accent();
    // The text colour of the application palette at `opacity` (0 to 1).
    static QColor primary(qreal opacity = 1.0);
    static QColor secondaryText();
    static QColor orange();
    static QColor red();
    static QColor green();
    static QColor separator();

    // `color` as a style-sheet colour, its opacity kept.
    static QString css(const QColor& color);

    // Gives `widget` the style's font (and `weight`, when given).
    static void setTextStyle(QWidget& widget, TextStyle style);
    static void setTextStyle(QWidget& widget, TextStyle style, QFont::Weight weight);
    // Draws `widget`'s text, and that of its children, in `color`.
    static void setForeground(QWidget& widget, const QColor& color);

    // The application's look, once at start-up: a font family that has the
    // Chinese glyphs first (keeping the system's size), the accent as the
    // palette's highlight. Calling it again changes nothing further.
    static void applyApplicationLook(QApplication& application);

    // The family applyApplicationLook puts first.
    static QString cjkFontFamily();
};

} // namespace Corvale
