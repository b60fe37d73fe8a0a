#pragma once

#include <QByteArray>
#include <QScrollArea>

#include <functional>
#include <vector>

class QVBoxLayout;

namespace Corvale {

// A vertical scroll view over one leading-aligned stack: first the leading
// widgets, always there, then rows that are made only as they come near
// the visible part (within half a viewport below it), in order, and then
// kept. So a list of any length costs the widgets of the rows scrolled
// through, and its scroll range grows as rows are made.
//
// Rows are named by keys. When the rows change, a row already made whose key
// is still listed keeps its widget, moved to its new place, unless
// `isCurrent` rejects it; rows with equal keys keep their widgets in order.
// The other widgets go at once, and so do kept ones that end up below a row
// not made. GUI thread only.
class LazyStackView final : public QScrollArea {
    Q_OBJECT

public:
    // Makes the widget of row `row` as a child of `parent`.
    using MakeRow = std::function<QWidget*(std::size_t row, QWidget* parent)>;
    // Whether `made`, kept under row `row`'s key, still shows that row.
    using IsCurrent = std::function<bool(std::size_t row, QWidget& made)>;

    explicit LazyStackView(int spacing, QWidget* parent = nullptr);
    ~LazyStackView() override;

    // Appends `widget` to the leading widgets; hidden ones take no room.
    void addLeadingWidget(QWidget* widget);

    // The rows now listed, and how to make them; the rows near the visible
    // part are made before this returns. Should the rows kept from before
    // not reach down to the scroll position, the list scrolls up to their
    // end first.
    void setRows(std::vector<QByteArray> keys, MakeRow make, IsCurrent isCurrent = {});

    std::size_t rowCount() const noexcept { return keys_.size(); }
    // Null while the row is not made.
    QWidget* rowWidget(std::size_t row) const;
    // The widgets made so far, in row order.
    std::vector<QWidget*> madeRows() const;

    int spacing() const noexcept { return spacing_; }

    // Makes the rows that came near the visible part. Runs by itself after
    // scrolling, resizing and changes of the rows' heights.
    void makeRowsNearViewport();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int heightOf(QWidget& widget, int width) const;
    void keepOrder();
    void clampScrollToMadeRows();
    void discardRowsBelow(std::size_t gap);
    void discard(QWidget* widget);

    const int spacing_;
    QWidget* content_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    QWidget* leading_ = nullptr;
    QVBoxLayout* leadingLayout_ = nullptr;
    std::vector<QByteArray> keys_;
    // One per row, null until made.
    std::vector<QWidget*> rows_;
    MakeRow make_;
    bool makingRows_ = false;
    bool makeQueued_ = false;
};

} // namespace Corvale
