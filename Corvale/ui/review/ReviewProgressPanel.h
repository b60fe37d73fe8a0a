#pragma once

#include "Corvale/model/ProgressSignal.h"
#include "Corvale/review-ui/ProgressPanelContent.h"

#include <QWidget>

#include <cstdint>
#include <vector>

class QVBoxLayout;

namespace Corvale {

// The progress panel of a review: what improved compared with earlier
// reviews, one row per signal, or, with none, why nothing is shown yet. It
// shows only the values it is given; the page passes new ones with
// setValues. The explanation's label is named "explanation"; each row's
// title, detail and percent labels are named "signalTitle", "signalDetail"
// and "signalImprovement".
class ReviewProgressPanel final : public QWidget {
    Q_OBJECT

public:
    ReviewProgressPanel(std::vector<ProgressSignal> signals, std::int64_t comparableReviewCount,
        bool currentIsComparable, QWidget* parent = nullptr);

    void setValues(std::vector<ProgressSignal> signals, std::int64_t comparableReviewCount, bool currentIsComparable);

    const ProgressPanelContent& content() const { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void addHeader();
    void addSignalRow(const ProgressSignalRow& row);

    ProgressPanelContent content_;
    QVBoxLayout* layout_ = nullptr;
};

} // namespace Corvale
