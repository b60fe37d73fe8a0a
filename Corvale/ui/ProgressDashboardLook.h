#pragma once

#include "Corvale/library-ui/ProgressDashboardColor.h"

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace Corvale {

// The shades and small pieces the progress dashboard draws with, on top of
// the application's look.
class ProgressDashboardLook {
public:
    static QColor color(ProgressDashboardColor color, qreal opacity = 1.0);

    // A plain-text label in `font` and `color`, named `objectName`.
    static QLabel* textLabel(const QString& objectName, const QFont& font, const QColor& color, QWidget* parent);
    // Gives `label` its text colour.
    static void setTextColor(QLabel& label, const QColor& color);

    // `symbol` drawn at `size` pixels in `color` on `label`; the label's
    // dynamic property "symbol" names the symbol shown.
    static void setSymbol(QLabel& label, const QString& symbol, const QColor& color, int size);
    // The size of a symbol that stands beside text in `font`.
    static int symbolSize(const QFont& font);
};

} // namespace Corvale
