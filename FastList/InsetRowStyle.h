#pragma once

#include <QProxyStyle>

namespace fastlist {

// The application's style for the list's table, less the full-width
// selection background it paints behind every selected row: the rows'
// delegate paints the inset highlight instead.
class InsetRowStyle final : public QProxyStyle {
    Q_OBJECT

public:
    // A proxy of a new instance of the style named `key`.
    explicit InsetRowStyle(const QString& key);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
};

} // namespace fastlist
