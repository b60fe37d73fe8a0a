#pragma once

#include <QAbstractButton>

class QHBoxLayout;

namespace Corvale {

// A borderless button whose face is a row of widgets (texts, symbols) and
// whose whole rectangle takes clicks, as a plain-style button with a
// composed label. The widgets in its row never take the mouse themselves.
class PlainRowButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit PlainRowButton(QWidget* parent = nullptr);

    // Add the face's widgets here, left to right.
    QHBoxLayout* row() const { return row_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    QHBoxLayout* row_ = nullptr;
};

} // namespace Corvale
