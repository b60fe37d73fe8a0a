/*
 * Maps the dashboard's colour names to shades of the application look, scaled by an opacity, and
 * makes the plain-text labels and symbol icons the dashboard is drawn with.
 */
#include "Corvale/ui/ProgressDashboardLook.h"

#include "Corvale/ui/Icons.h"
#include "Corvale/ui/Look.h"

#include <QLabel>

namespace Corvale {

namespace {

// The hierarchical styles below secondary, as shares of the text colour.
constexpr qreal dashboardTertiaryShare = 0.3;
constexpr qreal dashboardQuaternaryShare = 0.1;

QColor dashboardBaseColor(ProgressDashboardColor color)
{
    switch (color) {
    case ProgressDashboardColor::primary:
        return Look::primary();
    case ProgressDashboardColor::secondary:
        return Look::secondaryText();
    case ProgressDashboardColor::tertiary:
        return Look::primary(dashboardTertiaryShare);
    case ProgressDashboardColor::quaternary:
        return Look::primary(dashboardQuaternaryShare);
    case ProgressDashboardColor::accent:
        return Look::accent();
    case ProgressDashboardColor::orange:
        return Look::orange();
    case ProgressDashboardColor::green:
        return Look::green();
    case ProgressDashboardColor::blue:
        break;
    }
    // The platform's blue, which is also its default accent.
    return QColor(0, 122, 255);
}

} // namespace

QColor ProgressDashboardLook::color(ProgressDashboardColor color, qreal opacity)
{
    QColor shade = dashboardBaseColor(color);
    // The opacity multiplies the base colour's own alpha, so tertiary at opacity 0.5 ends at 0.3 ×
    // 0.5 = 0.15 and secondary at 0.55 × 0.5 = 0.275; values outside 0 to 1 are clamped first.
    shade.setAlphaF(static_cast<float>(shade.alphaF() * qBound(0.0, opacity, 1.0)));
    return shade;
}

QLabel* ProgressDashboardLook::textLabel(
    const QString& objectName, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setTextColor(*label, color);
    return label;
}

void ProgressDashboardLook::setTextColor(QLabel& label, const QColor& color)
{
    Look::setForeground(label, color);
}

void ProgressDashboardLook::setSymbol(QLabel& label, const QString& symbol, const QColor& color, int size)
{
    // Fixing the label to the symbol's size keeps layouts from giving it room beyond the icon; the
    // pixmap is drawn at the label's device pixel ratio so it stays sharp on high-density screens.
    label.setFixedSize(size, size);
    label.setPixmap(Icons::pixmap(symbol, color, size, label.devicePixelRatioF()));
    label.setProperty("symbol", symbol);
}

int ProgressDashboardLook::symbolSize(const QFont& font)
{
    // The ascent sizes the symbol to the part of a text line above the baseline, leaving out the
    // descent.
    return QFontMetrics(font).ascent();
}

} // namespace Corvale
