#include "FastList/KeyHandlingTableView.h"

#include "FastList/FastListModel.h"
#include "FastList/FastListTableDelegate.h"
#include "FastList/HostingCellView.h"
#include "FastList/InsetRowDelegate.h"
#include "FastList/InsetRowStyle.h"
#include "FastList/MergedMimeData.h"
#include "FastList/VisibleRowCells.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QHeaderView>
#include <QItemSelection>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace fastlist {

KeyHandlingTableView::KeyHandlingTableView(QWidget* parent)
    : QTableView(parent)
    // The table is not owned through this pointer: it only lets the
    // coordinator hold the table weakly.
    , self_(static_cast<FastListTable*>(this), [](FastListTable*) {})
    , model_(new FastListModel(this))
    , cells_(std::make_unique<VisibleRowCells>(*viewport()))
{
    configureTable();
}

template <class Work> void KeyHandlingTableView::holdingScrollChecks(HeldCheck delivery, Work&& work)
{
    const QPointer<KeyHandlingTableView> alive(this);
    ++scrollChecksHeld_;
    std::forward<Work>(work)();
    if (alive == nullptr) {
        return;
    }
    --scrollChecksHeld_;
    if (scrollChecksHeld_ > 0 || !std::exchange(scrollCheckPending_, false)) {
        return;
    }
    if (delivery == HeldCheck::sentNow) {
        // May delete this table: nothing may follow.
        sendScrollCheck();
        return;
    }
    if (!std::exchange(scrollCheckQueued_, true)) {
        // Delivered through event(), which holds checks: sent straight on,
        // since Qt does nothing more with the table after a queued call.
        QTimer::singleShot(0, this, [this] {
            scrollCheckQueued_ = false;
            sendScrollCheck();
        });
    }
}

KeyHandlingTableView::~KeyHandlingTableView()
{
    // Before the base classes go: nothing may reach the delegate, nor the
    // delegate this table, while Qt takes the view apart.
    self_.reset();
    delegate_.reset();
}

void KeyHandlingTableView::configureTable()
{
    setModel(model_);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    // One column, as wide as the table, which the user cannot resize.
    horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    auto* style = new InsetRowStyle(this->style()->name());
    style->setParent(this);
    setStyle(style);
    setItemDelegate(new InsetRowDelegate(this));
    setCornerButtonEnabled(false);
    setTabKeyNavigation(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A clear background: the rows sit on whatever is behind the list.
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);

    model_->setSizeHintProvider([this](int row) { return usesAutomaticRowHeights_ ? measureRow(row) : QSize(); });
    connect(
        selectionModel(), &QItemSelectionModel::selectionChanged, this, &KeyHandlingTableView::notifySelectionChanged);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &KeyHandlingTableView::requestScrollCheck);
}

void KeyHandlingTableView::setDelegate(std::weak_ptr<FastListTableDelegate> delegate)
{
    delegate_ = std::move(delegate);
}

void KeyHandlingTableView::setRowMenu(QMenu* menu)
{
    if (rowMenu_ != nullptr) {
        rowMenu_->deleteLater();
    }
    rowMenu_ = menu;
    if (menu != nullptr) {
        menu->setParent(this, menu->windowFlags());
        connect(menu, &QMenu::aboutToShow, this, &KeyHandlingTableView::fillRowMenu);
    }
}

QMenu* KeyHandlingTableView::menuFor(const QPoint& viewportPosition) const
{
    if (rowMenu_ == nullptr || rowAt(viewportPosition.y()) < 0) {
        return nullptr;
    }
    return rowMenu_;
}

void KeyHandlingTableView::setRowDraggingEnabled(bool enabled)
{
    setDragEnabled(enabled);
    setDragDropMode(enabled ? QAbstractItemView::DragOnly : QAbstractItemView::NoDragDrop);
    setDefaultDropAction(Qt::CopyAction);
    model_->setRowsDraggable(enabled);
}

void KeyHandlingTableView::setUsesAutomaticRowHeights(bool automatic)
{
    if (automatic == usesAutomaticRowHeights_) {
        return;
    }
    usesAutomaticRowHeights_ = automatic;
    holdingScrollChecks(HeldCheck::sentNow, [this, automatic] {
        QHeaderView& header = *verticalHeader();
        if (automatic) {
            header.setSectionResizeMode(QHeaderView::ResizeToContents);
        } else {
            header.setSectionResizeMode(QHeaderView::Fixed);
            // Rows keep their measured heights in fixed mode until told otherwise.
            header.setDefaultSectionSize(header.defaultSectionSize());
        }
        updateGeometries();
    });
}

int KeyHandlingTableView::fixedRowHeight() const
{
    return verticalHeader()->defaultSectionSize();
}

void KeyHandlingTableView::setFixedRowHeight(int height)
{
    // Other row heights move the scroll bar.
    holdingScrollChecks(HeldCheck::sentNow, [this, height] {
        verticalHeader()->setDefaultSectionSize(height);
        // The scroll range now rather than at Qt's delayed layout.
        updateGeometries();
    });
}

HostingCellView* KeyHandlingTableView::cellForRow(int row) const
{
    return cells_->cellForRow(row);
}

int KeyHandlingTableView::liveRowCellCount() const
{
    return cells_->liveCount();
}

void KeyHandlingTableView::reloadData()
{
    // A reload that shrinks the list moves the scroll bar.
    holdingScrollChecks(HeldCheck::sentNow, [this] {
        const int count = [this] {
            const auto delegate = delegate_.lock();
            return delegate != nullptr ? delegate->numberOfRows() : 0;
        }();
        cells_->invalidate();
        model_->reset(count);
        // Scroll range and row positions now, so the rows are placed at once.
        executeDelayedItemsLayout();
        layoutRowCells();
    });
}

std::vector<int> KeyHandlingTableView::selectedRows() const
{
    std::vector<int> rows;
    const QItemSelection selection = selectionModel()->selection();
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid()) {
            continue;
        }
        for (int row = range.top(); row <= range.bottom(); ++row) {
            rows.push_back(row);
        }
    }
    if (!std::is_sorted(rows.begin(), rows.end())) {
        std::sort(rows.begin(), rows.end());
    }
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void KeyHandlingTableView::selectRows(const std::vector<int>& rows)
{
    QItemSelection selection;
    const int count = model_->rowCount();
    for (std::size_t start = 0; start < rows.size();) {
        std::size_t end = start;
        while (end + 1 < rows.size() && rows[end + 1] == rows[end] + 1) {
            ++end;
        }
        if (rows[start] >= 0 && rows[end] < count) {
            selection.append(QItemSelectionRange(model_->index(rows[start], 0), model_->index(rows[end], 0)));
        }
        start = end + 1;
    }
    QItemSelectionModel& selectionModel = *this->selectionModel();
    // Emptying first keeps a change of thousands of ranges linear: Qt works
    // out what changed between two non-empty selections range by range.
    if (selectionModel.hasSelection()) {
        selectionModel.clearSelection();
    }
    // The ranges already span whole rows of the one column; asking Qt to
    // widen them to rows merges range by range, quadratic in their number.
    if (!selection.isEmpty()) {
        selectionModel.select(selection, QItemSelectionModel::Select);
    }
}

FastListRowRange KeyHandlingTableView::visibleRows() const
{
    const int count = model_->rowCount();
    const int height = viewport()->height();
    if (count == 0 || height <= 0) {
        return {};
    }
    const int first = rowAt(0);
    if (first < 0) {
        return {};
    }
    int last = rowAt(height - 1);
    if (last < 0) {
        last = count - 1;
    }
    return { first, last - first + 1 };
}

void KeyHandlingTableView::scrollRowToVisible(int row)
{
    if (row < 0 || row >= model_->rowCount()) {
        return;
    }
    holdingScrollChecks(HeldCheck::sentNow, [this, row] {
        executeDelayedItemsLayout();
        scrollTo(model_->index(row, 0), QAbstractItemView::EnsureVisible);
    });
}

void KeyHandlingTableView::hideRowActions()
{
    // Rows show no swipe actions on this platform, so none are open.
}

void KeyHandlingTableView::selectAll()
{
    if (selectsByPointerOnly_) {
        return;
    }
    QTableView::selectAll();
}

// Qt's own handling of events (keys and clicks that scroll the current row
// into view, resizes, delayed layouts) moves the scroll bar with more of its
// work on this table to follow; the check waits for the next turn.
bool KeyHandlingTableView::event(QEvent* event)
{
    bool handled = false;
    holdingScrollChecks(HeldCheck::sentNextTurn, [&] { handled = QTableView::event(event); });
    return handled;
}

bool KeyHandlingTableView::viewportEvent(QEvent* event)
{
    bool handled = false;
    holdingScrollChecks(HeldCheck::sentNextTurn, [&] { handled = QTableView::viewportEvent(event); });
    return handled;
}

QItemSelectionModel::SelectionFlags KeyHandlingTableView::selectionCommand(
    const QModelIndex& index, const QEvent* event) const
{
    if (!selectsByPointerOnly_) {
        return QTableView::selectionCommand(index, event);
    }
    // Keys, programmatic moves of the current row and presses beside the
    // rows leave the selection alone.
    if (event == nullptr || !index.isValid()) {
        return QItemSelectionModel::NoUpdate;
    }
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick
        && type != QEvent::MouseMove) {
        return QItemSelectionModel::NoUpdate;
    }
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    const bool leftButton
        = type == QEvent::MouseMove ? mouse->buttons().testFlag(Qt::LeftButton) : mouse->button() == Qt::LeftButton;
    if (!leftButton) {
        return QItemSelectionModel::NoUpdate;
    }
    // Without modifiers the table's own rules give exactly the gesture: a
    // press selects the one row, a drag the rows from the pressed one on.
    const QMouseEvent plain(type, mouse->position(), mouse->scenePosition(), mouse->globalPosition(), mouse->button(),
        mouse->buttons(), Qt::NoModifier, mouse->pointingDevice());
    return QTableView::selectionCommand(index, &plain);
}

void KeyHandlingTableView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (onReturn) {
            onReturn();
        }
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void KeyHandlingTableView::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    QMenu* menu = menuFor(event->pos());
    if (menu == nullptr) {
        return;
    }
    clickedRow_ = rowAt(event->pos().y());
    menu->popup(event->globalPos());
}

void KeyHandlingTableView::mousePressEvent(QMouseEvent* event)
{
    clickedRow_ = rowAt(event->position().toPoint().y());
    // A right-click opens the menu of the row it records and leaves the
    // selection and the current row alone.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

void KeyHandlingTableView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Only the left button double-clicks; a right one's second press is a
    // right-click like the first.
    if (event->button() == Qt::RightButton) {
        mousePressEvent(event);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QTableView::mouseDoubleClickEvent(event);
        return;
    }
    const QPointer<KeyHandlingTableView> alive(this);
    QTableView::mouseDoubleClickEvent(event);
    if (alive == nullptr) {
        return;
    }
    clickedRow_ = rowAt(event->position().toPoint().y());
    if (const auto delegate = delegate_.lock()) {
        delegate->handleDoubleClick();
    }
}

void KeyHandlingTableView::startDrag(Qt::DropActions)
{
    auto delegate = delegate_.lock();
    if (delegate == nullptr) {
        return;
    }
    std::vector<std::unique_ptr<QMimeData>> rows;
    for (int row : selectedRows()) {
        if (auto data = delegate->pasteboardWriterForRow(row)) {
            rows.push_back(std::move(data));
        }
    }
    std::unique_ptr<QMimeData> data = mergedMimeData(std::move(rows));
    if (data == nullptr) {
        return;
    }
    auto* drag = new QDrag(this);
    drag->setMimeData(data.release());
    delegate->draggingSessionWillBegin(*drag);
    delegate.reset();
    drag->exec(Qt::CopyAction, Qt::CopyAction);
    if (const auto stillThere = delegate_.lock()) {
        stillThere->draggingSessionEnded();
    }
}

void KeyHandlingTableView::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    layoutRowCells();
}

void KeyHandlingTableView::updateGeometries()
{
    QTableView::updateGeometries();
    layoutRowCells();
}

void KeyHandlingTableView::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    // Rows come into view or leave it without the scroll bar moving.
    requestScrollCheck();
}

void KeyHandlingTableView::layoutRowCells()
{
    if (cells_ == nullptr) {
        return;
    }
    const int width = viewport()->width() - 2 * InsetRowDelegate::horizontalInset;
    cells_->layout(
        visibleRows(),
        [this, width](int row) {
            return QRect(InsetRowDelegate::horizontalInset, rowViewportPosition(row), width, rowHeight(row));
        },
        [this](HostingCellView& cell, int row) { bindCell(cell, row); });
}

void KeyHandlingTableView::bindCell(HostingCellView& cell, int row)
{
    if (const auto delegate = delegate_.lock()) {
        delegate->viewFor(cell, row);
    }
}

QSize KeyHandlingTableView::measureRow(int row)
{
    if (measuringCell_ == nullptr) {
        measuringCell_ = new HostingCellView(HostingCellView::fastListCell, viewport());
        measuringCell_->hide();
    }
    bindCell(*measuringCell_, row);
    measuringCell_->layout()->activate();
    const int width = viewport()->width() - 2 * InsetRowDelegate::horizontalInset;
    const int height = measuringCell_->hasHeightForWidth() ? measuringCell_->heightForWidth(width)
                                                           : measuringCell_->sizeHint().height();
    return { width, std::max(height, 1) };
}

void KeyHandlingTableView::notifySelectionChanged()
{
    if (const auto delegate = delegate_.lock()) {
        delegate->tableViewSelectionDidChange(this);
    }
}

void KeyHandlingTableView::requestScrollCheck()
{
    if (scrollChecksHeld_ > 0) {
        scrollCheckPending_ = true;
        return;
    }
    sendScrollCheck();
}

void KeyHandlingTableView::sendScrollCheck()
{
    if (const auto delegate = delegate_.lock()) {
        delegate->scrollPositionChanged();
    }
}

void KeyHandlingTableView::fillRowMenu()
{
    if (const auto delegate = delegate_.lock(); delegate != nullptr && rowMenu_ != nullptr) {
        delegate->menuNeedsUpdate(*rowMenu_);
    }
}

} // namespace fastlist
