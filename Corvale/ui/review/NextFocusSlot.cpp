/*
 * Keeps at most one picker panel for a page. show drops the panel when there is no offer and only
 * updates the selection when the same options come back. Otherwise it builds a new panel whose
 * choice starts a shell task on the page that calls the library's setNextFocus.
 */
#include "Corvale/ui/review/NextFocusSlot.h"

#include "Corvale/coordinator/ReviewLibrary.h"
#include "Corvale/shell/ShellTask.h"
#include "Corvale/ui/review/NextFocusPanel.h"

#include <QVBoxLayout>

namespace Corvale {

NextFocusSlot::NextFocusSlot(ReviewLibrary& library, QObject& context)
    : library_(library)
    , context_(context)
{
}

NextFocusPanel* NextFocusSlot::show(const std::optional<NextFocusPanelFields>& offer, QVBoxLayout& stack)
{
    if (!offer) {
        drop(stack);
        return nullptr;
    }
    if (panel_ != nullptr && options_ == offer->options) {
        panel_->setSelected(offer->selected);
        return nullptr;
    }
    drop(stack);
    options_ = offer->options;
    panel_ = new NextFocusPanel(
        options_, offer->selected,
        [context = &context_, library = &library_](
            IssueType type) { startShellTask(context, [library, type] { return library->setNextFocus(type); }); },
        stack.parentWidget());
    panel_->setObjectName(QStringLiteral("nextFocusPanel"));
    return panel_;
}

// Hidden first, the panel leaves the screen now.
void NextFocusSlot::drop(QVBoxLayout& stack)
{
    if (panel_ == nullptr) {
        return;
    }
    stack.removeWidget(panel_);
    panel_->hide();
    // Deletion is deferred, so a drop reached from inside the panel's own click doesn't free the
    // panel under that call.
    panel_->deleteLater();
    panel_ = nullptr;
    options_.clear();
}

} // namespace Corvale
