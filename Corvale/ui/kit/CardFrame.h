#pragma once

#include "Corvale/shell/NamedColor.h"

#include <QColor>
#include <QWidget>

namespace Corvale {

// A rounded card filled with a named colour at an opacity, its shade taken
// at every paint so that it follows the palette; its content goes into the
// layout the caller sets on it. Made without a fill it is the account page's
// card: a faint fill of the text colour, corner radius 16, and `padding`
// for the margins of the layout set on it.
class CardFrame : public QWidget {
    Q_OBJECT

public:
    explicit CardFrame(QWidget* parent = nullptr);
    CardFrame(NamedColor fill, qreal fillOpacity, qreal cornerRadius, QWidget* parent = nullptr);

    QColor fill() const;

    static constexpr int padding = 22;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    NamedColor fill_ = NamedColor::primary;
    qreal fillOpacity_ = 0.045;
    qreal cornerRadius_ = 16;
};

} // namespace Corvale
