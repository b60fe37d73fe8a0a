/*
 * Lists the archived reviews as rows in a scrolling stack under a title, the notice, a storage
 * note and an empty-state text, rebuilding the content from the coordinator whenever the history
 * or the notice changes. Rows are kept per archive id across renders, so an existing row is
 * updated and moved rather than rebuilt; a clicked row passes its id to the open callback.
 */
#include "Corvale/ui/ReviewHistoryView.h"

#include "Corvale/coordinator/AppCoordinator.h"
#include "Corvale/ui/LibraryPageParts.h"
#include "Corvale/ui/ReviewHistoryRow.h"
#include "Corvale/ui/ScrollStack.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace Corvale {

ReviewHistoryView::ReviewHistoryView(AppCoordinator& coordinator, std::function<void(const Platform::Uuid&)> open,
    std::function<Platform::LocalCalendar()> calendar, QWidget* parent)
    : QScrollArea(parent), coordinator_(coordinator), open_(std::move(open)), calendar_(std::move(calendar))
{
    stack_ = ScrollStack::install(*this, stackSpacing, Qt::ScrollBarAsNeeded);
    title_ = LibraryPageParts::title(content_.title, widget());
    notice_ = LibraryPageParts::notice(widget());
    storageNote_ = LibraryPageParts::secondaryText(QStringLiteral("storageNote"), widget());
    // Unlike the other texts, always there.
    storageNote_->show();
    emptyText_ = LibraryPageParts::secondaryText(QStringLiteral("emptyText"), widget());
    for (QWidget* part : std::initializer_list<QWidget*> { title_, notice_, storageNote_, emptyText_ }) {
        stack_->addWidget(part);
    }
    // The rows go between the empty text and this stretch.
    stack_->addStretch(1);

    connect(&coordinator_, &AppCoordinator::reviewHistoryChanged, this, &ReviewHistoryView::render);
    connect(&coordinator_, &AppCoordinator::reviewNoticeChanged, this, &ReviewHistoryView::render);
    render();
}

ReviewHistoryView::~ReviewHistoryView() = default;

std::vector<ReviewHistoryRow*> ReviewHistoryView::rows() const
{
    std::vector<ReviewHistoryRow*> shown;
    for (const ReviewHistoryContent::Row& row : content_.rows) {
        const auto found = rows_.find(row.archiveID);
        // rows_ is keyed by archive id, so two content rows with one id would find the same
        // widget; the check lists it once, in content order.
        if (found != rows_.end() && std::find(shown.begin(), shown.end(), found->second) == shown.end()) {
            shown.push_back(found->second);
        }
    }
    return shown;
}

void ReviewHistoryView::render()
{
    // The calendar is asked again on each render, so a time-zone change shows at the next history
    // or notice change.
    content_ = ReviewHistoryContent::of(coordinator_, calendar_().timeZoneID());
    title_->setText(content_.title);
    LibraryPageParts::showOptional(*notice_, content_.notice);
    storageNote_->setText(content_.storageNote);
    LibraryPageParts::showOptional(*emptyText_, content_.emptyText);
    renderRows();
}

void ReviewHistoryView::renderRows()
{
    std::map<Platform::Uuid, ReviewHistoryRow*> kept;
    // Rows start just below the empty text: if it stands at index 3, the first row goes to 4.
    int position = stack_->indexOf(emptyText_) + 1;
    for (const ReviewHistoryContent::Row& row : content_.rows) {
        ReviewHistoryRow* view = nullptr;
        if (const auto found = rows_.find(row.archiveID); found != rows_.end()) {
            view = found->second;
            // Taking found rows out of rows_ leaves there only those no longer in the content,
            // which the loop below removes.
            rows_.erase(found);
            view->setRow(row);
        } else if (kept.find(row.archiveID) == kept.end()) {
            view = makeRow(row);
        } else {
            // A second review under one id: the first one's row stands.
            continue;
        }
        // Only misplaced widgets are moved, so rows already in place stay untouched.
        if (stack_->indexOf(view) != position) {
            stack_->removeWidget(view);
            stack_->insertWidget(position, view);
        }
        kept.emplace(row.archiveID, view);
        ++position;
    }
    for (const auto& [archiveID, gone] : rows_) {
        stack_->removeWidget(gone);
        gone->hide();
        // The row is hidden at once but deleted later from the event loop rather than on the spot.
        gone->deleteLater();
    }
    rows_ = std::move(kept);
}

ReviewHistoryRow* ReviewHistoryView::makeRow(const ReviewHistoryContent::Row& row)
{
    auto* view = new ReviewHistoryRow(row, content_.rowSymbol, widget());
    // The lambda reads the row's archive id at click time, so a reused row opens whatever review
    // setRow last gave it.
    connect(view, &ReviewHistoryRow::clicked, this, [this, view] { open_(view->historyRow().archiveID); });
    return view;
}

} // namespace Corvale
