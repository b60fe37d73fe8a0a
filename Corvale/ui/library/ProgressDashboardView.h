#pragma once

#include "Corvale/library-ui/ProgressDashboardContent.h"
#include "Corvale/library-ui/ProgressDashboardRange.h"
#include "Platform/Clock.h"
#include "Platform/LocalCalendar.h"

#include <QScrollArea>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace Corvale {

class ReviewLibrary;
class ProgressMetricRow;
class ProgressRangePicker;

// The progress page: the saved reviews compared over a chosen range, with
// the overall direction, one row per tracked rate and the suggested next
// focus. It draws ProgressDashboardContent for the library's review
// history and next focus, again whenever either changes or another range is
// chosen; the range starts at 30 days each time the page is made and is
// kept nowhere else. The button sets the recommended type as the next focus
// through the library.
//
// Named labels: "selectedRangeDescription", "dataCoverageDescription",
// "directionTitle", "directionDetail", "reviewCount", "nextStepName",
// "nextStepExplanation", "nextFocusSetLabel"; the button is
// "setNextFocusButton".
class ProgressDashboardView final : public QScrollArea {
    Q_OBJECT

public:
    // `clock` gives the moment each drawing takes as now and `calendar` the
    // user's calendar and zone at that moment; both must outlive the page.
    ProgressDashboardView(ReviewLibrary& library, const Platform::Clock& clock,
        std::function<Platform::LocalCalendar()> calendar, QWidget* parent = nullptr);
    ~ProgressDashboardView() override;

    ProgressDashboardRange range() const { return range_; }
    // What the page shows now.
    const ProgressDashboardContent& content() const { return content_; }
    ProgressRangePicker* rangePicker() const { return picker_; }
    const std::vector<ProgressMetricRow*>& metricRows() const { return rows_; }
    QPushButton* setNextFocusButton() const { return nextFocusButton_; }

    static constexpr int stackSpacing = 18;

private:
    QWidget* makeHeader(QWidget* parent);
    QWidget* makePeriodLine(QWidget* parent);
    QWidget* makeDirectionCard(QWidget* parent);
    QWidget* makeMetricsPanel(QWidget* parent);
    QWidget* makeNextStepCard(QWidget* parent);

    void chooseRange(ProgressDashboardRange range);
    void render();
    void renderNextStep();
    void setNextFocus();

    ReviewLibrary& library_;
    const Platform::Clock& clock_;
    std::function<Platform::LocalCalendar()> calendar_;
    ProgressDashboardRange range_ = ProgressDashboardRange::thirtyDays;
    ProgressDashboardContent content_;

    QLabel* title_ = nullptr;
    ProgressRangePicker* picker_ = nullptr;
    QLabel* periodSymbol_ = nullptr;
    QLabel* selectedRange_ = nullptr;
    QLabel* coverage_ = nullptr;
    QLabel* directionSymbol_ = nullptr;
    QLabel* directionTitle_ = nullptr;
    QLabel* directionDetail_ = nullptr;
    QLabel* reviewCount_ = nullptr;
    QLabel* metricsTitle_ = nullptr;
    QLabel* metricsNote_ = nullptr;
    std::vector<ProgressMetricRow*> rows_;
    QLabel* nextStepHeading_ = nullptr;
    QLabel* nextStepName_ = nullptr;
    QLabel* nextStepExplanation_ = nullptr;
    QWidget* nextFocusSet_ = nullptr;
    QLabel* nextFocusSetSymbol_ = nullptr;
    QLabel* nextFocusSetText_ = nullptr;
    QPushButton* nextFocusButton_ = nullptr;
    QLabel* footnote_ = nullptr;
};

} // namespace Corvale
