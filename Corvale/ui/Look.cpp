/*
 * Derives every text style's font from a base font by scaling its size by the style's design size
 * over a 13-point body, and builds the named colours either as fixed values or from the palette's
 * window text at some opacity. applyApplicationLook puts the CJK family first and the accent into
 * the application palette; the font functions read the application font, so fonts made before that
 * call keep the old family.
 */
#include "Corvale/ui/Look.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace Corvale {

namespace {

// The body size the design sizes are given against.
constexpr qreal designBodySize = 13.0;

// Keeps whichever unit the base uses: for a 13-point base, title2 gives 13 × 17 / 13 = 17 points;
// a 16-pixel base gives round(16 × 17 / 13) = 21 pixels, and never fewer than 1.
QFont lookScaledFont(const QFont& base, qreal designSize, QFont::Weight weight)
{
    QFont font = base;
    const qreal factor = designSize / designBodySize;
    if (base.pointSizeF() > 0) {
        font.setPointSizeF(base.pointSizeF() * factor);
    } else {
        font.setPixelSize(qMax(1, qRound(base.pixelSize() * factor)));
    }
    font.setWeight(weight);
    return font;
}

} // namespace

qreal Look::designSize(TextStyle style) noexcept
{
    switch (style) {
    case TextStyle::largeTitle:
        return 26;
    case TextStyle::title:
        return 22;
    case TextStyle::title2:
        return 17;
    case TextStyle::title3:
        return 15;
    case TextStyle::headline:
    case TextStyle::body:
        return 13;
    case TextStyle::callout:
        return 12;
    case TextStyle::subheadline:
        return 11;
    case TextStyle::footnote:
    case TextStyle::caption:
    case TextStyle::caption2:
        return 10;
    }
    // Reached only for a value outside the enum, which then gets the body size.
    return designBodySize;
}

QFont::Weight Look::weight(TextStyle style) noexcept
{
    return style == TextStyle::headline ? QFont::DemiBold : QFont::Normal;
}

QFont Look::font(TextStyle style)
{
    return font(style, weight(style));
}

QFont Look::font(TextStyle style, QFont::Weight weight)
{
    return font(style, weight, QApplication::font());
}

QFont Look::font(TextStyle style, QFont::Weight weight, const QFont& base)
{
    return lookScaledFont(base, designSize(style), weight);
}

QColor Look::accent()
{
    return QColor(0, 122, 255);
}

QColor Look::primary(qreal opacity)
{
    QColor color = QApplication::palette().color(QPalette::Active, QPalette::WindowText);
    // The palette's own alpha is replaced, not multiplied; opacity is clamped, so 1.5 gives a
    // fully opaque colour and -1 a fully transparent one.
    color.setAlphaF(static_cast<float>(qBound(0.0, opacity, 1.0)));
    return color;
}

QColor Look::secondaryText()
{
    return primary(0.55);
}

QColor Look::orange()
{
    return QColor(255, 149, 0);
}

QColor Look::red()
{
    return QColor(255, 59, 48);
}

QColor Look::green()
{
    return QColor(40, 167, 69);
}

QColor Look::separator()
{
    return primary(0.12);
}

QString Look::css(const QColor& color)
{
    // The alpha is written with three decimals, so the accent becomes rgba(0, 122, 255, 1.000).
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

void Look::setTextStyle(QWidget& widget, TextStyle style)
{
    widget.setFont(font(style));
}

void Look::setTextStyle(QWidget& widget, TextStyle style, QFont::Weight weight)
{
    widget.setFont(font(style, weight));
}

void Look::setForeground(QWidget& widget, const QColor& color)
{
    QPalette palette = widget.palette();
    // Only the Active and Inactive groups change, so disabled text keeps the palette's disabled
    // colour.
    for (const QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText }) {
        palette.setColor(QPalette::Active, role, color);
        palette.setColor(QPalette::Inactive, role, color);
    }
    widget.setPalette(palette);
}

QString Look::cjkFontFamily()
{
    return QStringLiteral("Noto Sans CJK SC");
}

void Look::applyApplicationLook(QApplication& application)
{
    QFont font = application.font();
    QStringList families = font.families();
    // Removing the family before prepending it leaves exactly one copy at the front, which is why
    // a second call changes nothing.
    families.removeAll(cjkFontFamily());
    families.prepend(cjkFontFamily());
    font.setFamilies(families);
    application.setFont(font);

    QPalette palette = application.palette();
    palette.setColor(QPalette::Highlight, accent());
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, accent());
    application.setPalette(palette);
}

} // namespace Corvale
