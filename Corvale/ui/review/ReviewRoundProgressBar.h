#pragma once

#include <QWidget>

namespace Corvale {

// The thin bar under a screening round's count: a faint track filled in the
// accent colour up to value / total; empty without a positive total and
// full beyond it.
class ReviewRoundProgressBar final : public QWidget {
    Q_OBJECT

public:
    explicit ReviewRoundProgressBar(QWidget* parent = nullptr);

    static constexpr int maximumBarWidth = 420;

    void setProgress(double value, double total);
    // The filled share, 0 to 1.
    double fraction() const { return fraction_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction_ = 0;
};

} // namespace Corvale
