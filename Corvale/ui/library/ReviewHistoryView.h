#pragma once

#include "Corvale/library-ui/ReviewHistoryContent.h"
#include "Platform/LocalCalendar.h"
#include "Platform/Uuid.h"

#include <QScrollArea>

#include <functional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace Corvale {

class ReviewLibrary;
class ReviewHistoryRow;

// The history page: the title, the notice, the storage note, and one row
// per saved review, newest first (or the text that none is saved). It draws
// ReviewHistoryContent for the library's history, again whenever it
// changes; a new notice only replaces the notice. Rows are kept by review
// id, so a row stays the same widget while its review stays saved. A click
// on a row hands the review's id to `open`.
//
// Named labels: "title", "notice", "storageNote", "emptyText".
class ReviewHistoryView final : public QScrollArea {
    Q_OBJECT

public:
    // `calendar` gives the zone the dates are written in, at each drawing.
    ReviewHistoryView(ReviewLibrary& library, std::function<void(const Platform::Uuid&)> open,
        std::function<Platform::LocalCalendar()> calendar = &Platform::LocalCalendar::current,
        QWidget* parent = nullptr);
    ~ReviewHistoryView() override;

    const ReviewHistoryContent& content() const noexcept { return content_; }
    // In the page's order.
    std::vector<ReviewHistoryRow*> rows() const;

    static constexpr int stackSpacing = 14;

private:
    void render();
    void renderNotice();
    void renderRows();
    ReviewHistoryRow* makeRow(const ReviewHistoryContent::Row& row);
    // Null where the stack holds no row.
    ReviewHistoryRow* rowAt(int index) const;
    int firstRowIndex() const;

    ReviewLibrary& library_;
    std::function<void(const Platform::Uuid&)> open_;
    std::function<Platform::LocalCalendar()> calendar_;
    ReviewHistoryContent content_;

    QVBoxLayout* stack_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* notice_ = nullptr;
    QLabel* storageNote_ = nullptr;
    QLabel* emptyText_ = nullptr;
};

} // namespace Corvale
