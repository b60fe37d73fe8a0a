#pragma once

#include <QWidget>

class QTimer;

namespace Corvale {

// The small indeterminate progress indicator: a short arc that turns while
// the indicator is visible, 16 px square.
class ActivityIndicator final : public QWidget {
    Q_OBJECT

public:
    explicit ActivityIndicator(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* timer_ = nullptr;
    int angle_ = 0;
};

} // namespace Corvale
