#pragma once

#include <QColor>
#include <QWidget>

namespace Corvale {

// A stretch of the progress dashboard on a rounded, tinted background; its
// content goes into the layout the caller gives it.
class ProgressDashboardCard final : public QWidget {
    Q_OBJECT

public:
    ProgressDashboardCard(const QColor& fill, qreal cornerRadius, QWidget* parent = nullptr);

    const QColor& fill() const { return fill_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
    qreal cornerRadius_;
};

} // namespace Corvale
