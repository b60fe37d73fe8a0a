#include "Corvale/ui/kit/LazyStackView.h"

#include "Corvale/ui/kit/ScrollStack.h"

#include <QEvent>
#include <QHash>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <deque>
#include <utility>

namespace Corvale {

namespace {

// How far below the visible part rows are made ahead, in viewport heights.
constexpr int lookaheadNumerator = 1;
constexpr int lookaheadDenominator = 2;

} // namespace

LazyStackView::LazyStackView(int spacing, QWidget* parent)
    : QScrollArea(parent)
    , spacing_(spacing)
{
    layout_ = ScrollStack::install(*this, spacing_, Qt::ScrollBarAlwaysOff);
    content_ = widget();
    leading_ = new QWidget(content_);
    leadingLayout_ = new QVBoxLayout(leading_);
    leadingLayout_->setContentsMargins(0, 0, 0, 0);
    leadingLayout_->setSpacing(spacing_);
    layout_->addWidget(leading_);
    layout_->addStretch(1);

    viewport()->installEventFilter(this);
    content_->installEventFilter(this);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &LazyStackView::makeRowsNearViewport);
}

LazyStackView::~LazyStackView() = default;

void LazyStackView::addLeadingWidget(QWidget* widget)
{
    widget->setParent(leading_);
    leadingLayout_->addWidget(widget);
}

void LazyStackView::setRows(std::vector<QByteArray> keys, MakeRow make, IsCurrent isCurrent)
{
    QHash<QByteArray, std::deque<QWidget*>> made;
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        if (rows_[row] != nullptr) {
            made[keys_[row]].push_back(rows_[row]);
        }
    }
    std::vector<QWidget*> rows(keys.size(), nullptr);
    for (std::size_t row = 0; !made.isEmpty() && row < keys.size(); ++row) {
        const auto found = made.find(keys[row]);
        if (found == made.end()) {
            continue;
        }
        QWidget* widget = found->front();
        found->pop_front();
        if (found->empty()) {
            made.erase(found);
        }
        if (!isCurrent || isCurrent(row, *widget)) {
            rows[row] = widget;
        } else {
            discard(widget);
        }
    }
    for (const std::deque<QWidget*>& unlisted : std::as_const(made)) {
        for (QWidget* widget : unlisted) {
            discard(widget);
        }
    }
    keys_ = std::move(keys);
    rows_ = std::move(rows);
    make_ = std::move(make);
    keepOrder();
    clampScrollToMadeRows();
    makeRowsNearViewport();
}

QWidget* LazyStackView::rowWidget(std::size_t row) const
{
    return row < rows_.size() ? rows_[row] : nullptr;
}

std::vector<QWidget*> LazyStackView::madeRows() const
{
    std::vector<QWidget*> made;
    for (QWidget* widget : rows_) {
        if (widget != nullptr) {
            made.push_back(widget);
        }
    }
    return made;
}

void LazyStackView::makeRowsNearViewport()
{
    // Making a row may scroll or resize, which asks again.
    if (makingRows_ || !make_) {
        return;
    }
    makingRows_ = true;
    const QMargins margins = layout_->contentsMargins();
    const int width = viewport()->width() - margins.left() - margins.right();
    const int limit = verticalScrollBar()->value() + viewport()->height()
        + viewport()->height() * lookaheadNumerator / lookaheadDenominator;
    // The top of each row, from the heights of the leading widgets and of
    // the rows made before it.
    int top = margins.top() + heightOf(*leading_, width);
    int position = 1;
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        top += spacing_;
        if (rows_[row] == nullptr) {
            if (top >= limit) {
                discardRowsBelow(row);
                break;
            }
            rows_[row] = make_(row, content_);
            layout_->insertWidget(position, rows_[row]);
            // At once rather than on the layout's next turn, so that the
            // row counts in the layout from now on.
            rows_[row]->show();
        }
        top += heightOf(*rows_[row], width);
        ++position;
    }
    makingRows_ = false;
}

bool LazyStackView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == viewport() && event->type() == QEvent::Resize) {
        makeRowsNearViewport();
    } else if (watched == content_ && event->type() == QEvent::LayoutRequest && !makeQueued_) {
        // A row changed its height: look again once the layout has settled.
        makeQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            makeQueued_ = false;
            makeRowsNearViewport();
        });
    }
    return QScrollArea::eventFilter(watched, event);
}

int LazyStackView::heightOf(QWidget& widget, int width) const
{
    if (widget.isHidden() && widget.testAttribute(Qt::WA_WState_ExplicitShowHide)) {
        return 0;
    }
    return widget.hasHeightForWidth() ? widget.heightForWidth(width) : widget.sizeHint().height();
}

// Qt lowers the scroll position to shrunken content only at its next layout;
// read before that, the old position would have every row down to it made,
// and each later lowering would make more.
void LazyStackView::clampScrollToMadeRows()
{
    const QMargins margins = layout_->contentsMargins();
    const int width = viewport()->width() - margins.left() - margins.right();
    int height = margins.top() + heightOf(*leading_, width) + margins.bottom();
    for (QWidget* row : rows_) {
        if (row != nullptr) {
            height += spacing_ + heightOf(*row, width);
        }
    }
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(std::min(bar->value(), std::max(0, height - viewport()->height())));
}

// The made rows sit in the layout between the leading widgets and the
// closing stretch, in row order.
void LazyStackView::keepOrder()
{
    int position = 1;
    for (QWidget* widget : rows_) {
        if (widget == nullptr) {
            continue;
        }
        const QLayoutItem* item = layout_->itemAt(position);
        if (item == nullptr || item->widget() != widget) {
            layout_->removeWidget(widget);
            layout_->insertWidget(position, widget);
        }
        ++position;
    }
}

// A widget kept from earlier rows below a row not made would be laid out in
// that row's place: it goes, to be made again when scrolled to.
void LazyStackView::discardRowsBelow(std::size_t gap)
{
    for (std::size_t row = gap + 1; row < rows_.size(); ++row) {
        if (rows_[row] != nullptr) {
            discard(std::exchange(rows_[row], nullptr));
        }
    }
}

void LazyStackView::discard(QWidget* widget)
{
    layout_->removeWidget(widget);
    widget->hide();
    widget->deleteLater();
}

} // namespace Corvale
