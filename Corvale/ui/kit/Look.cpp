/*
 * Derives each text style's font from one base font by the ratio of the style's design size to the
 * 13-point body, and the hierarchical colours from the palette's text colour at fixed opacities.
 * The other helpers build on these: setTextStyle and textLabel apply the fonts, setForeground
 * writes a colour into a widget's palette, and setSymbol puts an Icons pixmap into a fixed-size
 * label. applyApplicationLook changes the application font and palette, which later font() and
 * primary() calls read.
 */
#include "Corvale/ui/kit/Look.h"

#include "Corvale/ui/kit/Icons.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QWidget>

namespace Corvale {

namespace {

// The body size the design sizes are given against.
constexpr qreal designBodySize = 13.0;

QFont lookScaledFont(const QFont& base, qreal designSize, QFont::Weight weight)
{
    QFont font = base;
    // A 10-point base at title's 22 becomes 10 × 22 / 13, about 16.9 points. A font sized in
    // pixels scales its pixel size instead, rounded and at least 1, so 12 pixels at caption's 10
    // become 9.
    const qreal factor = designSize / designBodySize;
    if (base.pointSizeF() > 0) {
        font.setPointSizeF(base.pointSizeF() * factor);
    } else {
        font.setPixelSize(qMax(1, qRound(base.pixelSize() * factor)));
    }
    font.setWeight(weight);
    return font;
}

// The hierarchical styles below primary, as shares of the text colour.
constexpr qreal lookSecondaryShare = 0.55;
constexpr qreal lookTertiaryShare = 0.3;
constexpr qreal lookQuaternaryShare = 0.1;

QColor namedBaseColor(NamedColor color)
{
    switch (color) {
    case NamedColor::primary:
        return Look::primary();
    case NamedColor::secondary:
        return Look::secondaryText();
    case NamedColor::tertiary:
        return Look::tertiary();
    case NamedColor::quaternary:
        return Look::quaternary();
    case NamedColor::accent:
        return Look::accent();
    case NamedColor::blue:
        return Look::blue();
    case NamedColor::green:
        return Look::green();
    case NamedColor::orange:
        return Look::orange();
    case NamedColor::purple:
        return Look::purple();
    case NamedColor::red:
        return Look::red();
    case NamedColor::teal:
        return Look::teal();
    case NamedColor::yellow:
        return Look::yellow();
    }
    // A value outside the enum falls back to the text colour.
    return Look::primary();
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
    // Headline is body-sized; only its weight sets it apart.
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

QFont Look::monospacedFont(qreal designSize, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Only the size comes from the application font; the family and other attributes stay those of
    // the system's fixed face.
    const QFont scaled = lookScaledFont(QApplication::font(), designSize, weight);
    if (scaled.pointSizeF() > 0) {
        font.setPointSizeF(scaled.pointSizeF());
    } else {
        font.setPixelSize(scaled.pixelSize());
    }
    font.setWeight(weight);
    return font;
}

QColor Look::accent()
{
    return blue();
}

QColor Look::primary(qreal opacity)
{
    QColor color = QApplication::palette().color(QPalette::Active, QPalette::WindowText);
    // The palette colour's alpha is replaced, not scaled, by the clamped opacity.
    color.setAlphaF(static_cast<float>(qBound(0.0, opacity, 1.0)));
    return color;
}

QColor Look::secondaryText()
{
    return primary(lookSecondaryShare);
}

QColor Look::tertiary()
{
    return primary(lookTertiaryShare);
}

QColor Look::quaternary()
{
    return primary(lookQuaternaryShare);
}

QColor Look::blue()
{
    return QColor(0, 122, 255);
}

QColor Look::green()
{
    return QColor(40, 167, 69);
}

QColor Look::orange()
{
    return QColor(255, 149, 0);
}

QColor Look::purple()
{
    return QColor(175, 82, 222);
}

QColor Look::red()
{
    return QColor(255, 59, 48);
}

QColor Look::teal()
{
    return QColor(48, 176, 199);
}

QColor Look::yellow()
{
    return QColor(255, 204, 0);
}

QColor Look::separator()
{
    return primary(0.12);
}

QColor Look::color(NamedColor color, qreal opacity)
{
    QColor shade = namedBaseColor(color);
    // Here the opacity scales the colour's own alpha: secondary (0.55) at 0.5 gives 0.275.
    shade.setAlphaF(static_cast<float>(shade.alphaF() * qBound(0.0, opacity, 1.0)));
    return shade;
}

QString Look::css(const QColor& color)
{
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
    // All three roles are set, so labels, text editors and buttons alike take the colour; the
    // Disabled group keeps its own.
    for (const QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText }) {
        palette.setColor(QPalette::Active, role, color);
        palette.setColor(QPalette::Inactive, role, color);
    }
    widget.setPalette(palette);
}

QLabel* Look::textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text, so markup in the text shows as typed.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setForeground(*label, color);
    return label;
}

QLabel* Look::namedLabel(const QString& objectName, const QFont& font, const QColor& color, QWidget* parent)
{
    QLabel* label = textLabel(QString(), font, color, parent);
    label->setObjectName(objectName);
    return label;
}

QLabel* Look::symbolLabel(const QString& symbol, const QColor& color, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    setSymbol(*label, symbol, color, size);
    return label;
}

void Look::setSymbol(QLabel& label, const QString& symbol, const QColor& color, int size)
{
    // A fixed square, so the label keeps its room even when the symbol has no drawing and the
    // pixmap is null.
    label.setFixedSize(size, size);
    // Rendered at the label's device pixel ratio so it stays sharp on high-density screens.
    label.setPixmap(Icons::pixmap(symbol, color, size, label.devicePixelRatioF()));
    label.setProperty("symbol", symbol);
}

int Look::symbolSize(const QFont& font)
{
    // The font's ascent, so the symbol stands as high as the text beside it rises above its
    // baseline.
    return QFontMetrics(font).ascent();
}

void Look::paintRoundedRect(
    QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill, const QColor& outline, qreal outlineWidth)
{
    // save and restore keep the antialiasing, pen and brush from reaching the caller's painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, fill);
    // No outline at zero width or with a fully transparent colour, which are the defaults.
    if (outlineWidth > 0 && outline.alpha() > 0) {
        // The stroke is centred on its path, so the path moves in by half the width to keep the
        // outline inside rect, and the radius shrinks by the same so the curves stay concentric: a
        // width of 2 insets by 1.
        const qreal inset = outlineWidth / 2;
        QPainterPath border;
        border.addRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
        painter.setPen(QPen(outline, outlineWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(border);
    }
    painter.restore();
}

QString Look::cjkFontFamily()
{
    return QStringLiteral("Noto Sans CJK SC");
}

void Look::applyApplicationLook(QApplication& application)
{
    QFont font = application.font();
    QStringList families = font.families();
    // Removing the family before prepending it keeps the list from growing on a second call.
    families.removeAll(cjkFontFamily());
    families.prepend(cjkFontFamily());
    font.setFamilies(families);
    application.setFont(font);

    QPalette palette = application.palette();
    palette.setColor(QPalette::Highlight, accent());
    // Selected text reads white on the accent.
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, accent());
    application.setPalette(palette);
}

} // namespace Corvale
