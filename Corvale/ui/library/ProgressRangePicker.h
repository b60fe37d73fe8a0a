#pragma once

#include "Corvale/library-ui/ProgressDashboardRange.h"

#include <QWidget>

#include <vector>

class QButtonGroup;
class QPushButton;

namespace Corvale {

// The progress dashboard's segmented range picker: one checkable segment
// per range, in range order, labelled with its raw value, exactly one
// checked. Choosing a segment emits rangeChosen; setRange only shows.
class ProgressRangePicker final : public QWidget {
    Q_OBJECT

public:
    // `title` names the picker for assistive technology; it is not shown.
    ProgressRangePicker(const QString& title, ProgressDashboardRange range, QWidget* parent = nullptr);

    void setRange(ProgressDashboardRange range);
    ProgressDashboardRange range() const { return range_; }
    QPushButton* segment(ProgressDashboardRange range) const;

    static constexpr int pickerWidth = 350;

Q_SIGNALS:
    void rangeChosen(Corvale::ProgressDashboardRange range);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ProgressDashboardRange range_;
    QButtonGroup* group_ = nullptr;
    std::vector<QPushButton*> segments_;
};

} // namespace Corvale
