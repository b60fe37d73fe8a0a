#pragma once

#include "Corvale/review-ui/ReviewProcessingContent.h"

#include <QWidget>

#include <array>

class QLabel;

namespace Corvale {

class ReviewRecentSlot;
class ReviewTileField;

// The processing page's pool of excerpts: the tile field, the legend of the
// three verdicts with their counts, and the three slots of the most
// recently judged excerpts over the footnote of what a round looks at.
//
// Named labels: "legendNeedsReview", "legendUncertain", "legendClear",
// "recentFootnote".
class ReviewFragmentPool final : public QWidget {
    Q_OBJECT

public:
    explicit ReviewFragmentPool(QWidget* parent = nullptr);

    void setContent(const ReviewProcessingContent& content);
    void setReduceMotion(bool reduceMotion);

    ReviewTileField* field() const { return field_; }
    QLabel* legendLabel(std::size_t index) const { return legendTexts_[index]; }
    ReviewRecentSlot* recentSlot(std::size_t index) const { return slots_[index]; }
    QLabel* footnote() const { return footnote_; }

private:
    QWidget* makeLegend();
    QWidget* makeRecentList();

    ReviewTileField* field_ = nullptr;
    std::array<QLabel*, 3> legendSwatches_ {};
    std::array<QLabel*, 3> legendTexts_ {};
    std::array<ReviewRecentSlot*, 3> slots_ {};
    QLabel* footnote_ = nullptr;
};

} // namespace Corvale
