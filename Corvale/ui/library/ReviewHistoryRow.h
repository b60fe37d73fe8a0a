#pragma once

#include "Corvale/library-ui/ReviewHistoryContent.h"
#include "Corvale/ui/kit/PlainRowButton.h"

class QLabel;

namespace Corvale {

// One saved review on the history page: a plain button over the whole row,
// its date and detail lines at the leading edge and a chevron at the end, on
// a faint rounded ground. It shows only the row it is given; the page
// passes a new one with setRow. Its labels are named "date" and "detail".
class ReviewHistoryRow final : public PlainRowButton {
    Q_OBJECT

public:
    ReviewHistoryRow(const ReviewHistoryContent::Row& content, const QString& symbol, QWidget* parent = nullptr);

    void setRow(const ReviewHistoryContent::Row& content);
    const ReviewHistoryContent::Row& historyRow() const noexcept { return row_; }

    QLabel* dateLabel() const noexcept { return date_; }
    QLabel* detailLabel() const noexcept { return detail_; }

    static constexpr int padding = 16;
    static constexpr int lineSpacing = 5;
    static constexpr qreal cornerRadius = 12;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ReviewHistoryContent::Row row_;
    QLabel* date_ = nullptr;
    QLabel* detail_ = nullptr;
};

} // namespace Corvale
