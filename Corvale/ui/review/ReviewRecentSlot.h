#pragma once

#include "Corvale/review-ui/ReviewRecentRow.h"

#include <QWidget>

#include <optional>

namespace Corvale {

class ActivityIndicator;

// One of the three fixed slots of the processing page's recent list, 34
// points high: a spinner while its excerpt is judged, else a dot in the
// verdict's colour, then the verdict's words and the excerpt on one line,
// cut short at the end, on a faint rounded ground. An empty slot keeps its
// height and shows nothing, not even the ground. Nothing in it animates.
class ReviewRecentSlot final : public QWidget {
    Q_OBJECT

public:
    explicit ReviewRecentSlot(QWidget* parent = nullptr);

    static constexpr int height = 34;
    static constexpr int width = 443;

    void setRow(const std::optional<ReviewRecentRow>& row);
    const std::optional<ReviewRecentRow>& row() const { return row_; }
    // The excerpt as drawn, cut to the room it has.
    QString shownText() const;
    ActivityIndicator* spinner() const { return spinner_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRectF markerBox() const;
    QRectF labelBox() const;
    QRectF textBox() const;

    std::optional<ReviewRecentRow> row_;
    ActivityIndicator* spinner_ = nullptr;
};

} // namespace Corvale
