/*
 * Shows the library's saved reviews as one vertical stack: title, notice, storage note, empty
 * text, one row per review, then a stretch. render rebuilds content_ from the library and updates
 * the texts. renderRows then matches the existing row widgets to content_.rows by archive ID,
 * reusing, moving or creating rows and deleting the leftovers. No separate list of rows is kept:
 * rows(), rowAt and firstRowIndex locate them by their position in the stack.
 */
#include "Corvale/ui/library/ReviewHistoryView.h"

#include "Corvale/coordinator/ReviewLibrary.h"
#include "Corvale/ui/kit/ScrollStack.h"
#include "Corvale/ui/library/LibraryPageParts.h"
#include "Corvale/ui/library/ReviewHistoryRow.h"

#include <QLabel>
#include <QVBoxLayout>

#include <map>

namespace Corvale {

ReviewHistoryView::ReviewHistoryView(ReviewLibrary& library, std::function<void(const Platform::Uuid&)> open,
    std::function<Platform::LocalCalendar()> calendar, QWidget* parent)
    : QScrollArea(parent)
    , library_(library)
    , open_(std::move(open))
    , calendar_(std::move(calendar))
{
    stack_ = ScrollStack::install(*this, stackSpacing, Qt::ScrollBarAsNeeded);
    title_ = LibraryPageParts::title(content_.title, widget());
    notice_ = LibraryPageParts::notice(widget());
    storageNote_ = LibraryPageParts::secondaryText(QStringLiteral("storageNote"), widget());
    // Unlike the other texts, always there.
    storageNote_->show();
    emptyText_ = LibraryPageParts::secondaryText(QStringLiteral("emptyText"), widget());
    // The empty text must come last, because firstRowIndex counts the rows from just after it.
    for (QWidget* part : std::initializer_list<QWidget*> { title_, notice_, storageNote_, emptyText_ }) {
        stack_->addWidget(part);
    }
    // The rows go between the empty text and this stretch.
    stack_->addStretch(1);

    // A change to the history or to its unavailable reason redraws everything, while a notice
    // change redraws only the notice.
    connect(&library_, &ReviewLibrary::reviewHistoryChanged, this, &ReviewHistoryView::render);
    connect(&library_, &ReviewLibrary::reviewHistoryUnavailableReasonChanged, this, &ReviewHistoryView::render);
    connect(&library_, &ReviewLibrary::reviewNoticeChanged, this, &ReviewHistoryView::renderNotice);
    render();
}

ReviewHistoryView::~ReviewHistoryView() = default;

std::vector<ReviewHistoryRow*> ReviewHistoryView::rows() const
{
    std::vector<ReviewHistoryRow*> shown;
    // The loop ends at the first item that is not a row, which is the closing stretch.
    for (int index = firstRowIndex(); ReviewHistoryRow* row = rowAt(index); ++index) {
        shown.push_back(row);
    }
    return shown;
}

void ReviewHistoryView::render()
{
    // calendar_ is called on each render, so the time zone in effect at that moment is used.
    content_ = ReviewHistoryContent::of(library_, calendar_().timeZoneID());
    title_->setText(content_.title);
    LibraryPageParts::showOptional(*notice_, content_.notice);
    storageNote_->setText(content_.storageNote);
    LibraryPageParts::showOptional(*emptyText_, content_.emptyText);
    renderRows();
}

// The notice alone changed: the rows stay as they are.
void ReviewHistoryView::renderNotice()
{
    content_.notice = library_.reviewNotice();
    LibraryPageParts::showOptional(*notice_, content_.notice);
}

// Each listed review's row is placed in turn; the rows of reviews no longer
// listed end up below them and go.
void ReviewHistoryView::renderRows()
{
    std::map<Platform::Uuid, ReviewHistoryRow*> shown;
    for (ReviewHistoryRow* row : rows()) {
        shown.emplace(row->historyRow().archiveID, row);
    }
    int position = firstRowIndex();
    for (const ReviewHistoryContent::Row& row : content_.rows) {
        // extract removes the entry, so a kept row is never placed twice, and whatever remains in
        // the map is not reused.
        const auto kept = shown.extract(row.archiveID);
        ReviewHistoryRow* view = kept ? kept.mapped() : makeRow(row);
        view->setRow(row);
        // For example, if the stack holds B then A and the list is A, B, then A moves up to the
        // first row position and B is pushed to the second, where it already belongs.
        if (stack_->indexOf(view) != position) {
            stack_->removeWidget(view);
            stack_->insertWidget(position, view);
        }
        ++position;
    }
    // Rows left unmatched now sit after the last placed row; this loop removes them until it
    // reaches the stretch.
    while (ReviewHistoryRow* gone = rowAt(position)) {
        stack_->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
}

ReviewHistoryRow* ReviewHistoryView::makeRow(const ReviewHistoryContent::Row& row)
{
    auto* view = new ReviewHistoryRow(row, content_.rowSymbol, widget());
    // The lambda reads the archive ID at click time, so a reused row opens the review it currently
    // shows.
    connect(view, &ReviewHistoryRow::clicked, this, [this, view] { open_(view->historyRow().archiveID); });
    return view;
}

ReviewHistoryRow* ReviewHistoryView::rowAt(int index) const
{
    const QLayoutItem* item = stack_->itemAt(index);
    // This returns null for an index past the end and for any item that is not a ReviewHistoryRow,
    // such as the stretch.
    return item != nullptr ? qobject_cast<ReviewHistoryRow*>(item->widget()) : nullptr;
}

// The rows go between the empty text and the closing stretch.
int ReviewHistoryView::firstRowIndex() const
{
    return stack_->indexOf(emptyText_) + 1;
}

} // namespace Corvale
