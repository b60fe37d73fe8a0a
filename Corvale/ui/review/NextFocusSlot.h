#pragma once

#include "Corvale/model/IssueType.h"
#include "Corvale/review-ui/NextFocusPanelFields.h"

#include <optional>
#include <vector>

class QObject;
class QVBoxLayout;

namespace Corvale {

class ReviewLibrary;
class NextFocusPanel;

// A page's place for the next-focus picker: at most one NextFocusPanel in
// the page's stack. The panel stays while the options offered stay the
// same (a new choice only marks its button), is made anew when they change
// and goes without an offer. A choice goes to the library as a task of
// `context`, the page.
class NextFocusSlot final {
public:
    NextFocusSlot(ReviewLibrary& library, QObject& context);

    // Null while nothing is offered.
    NextFocusPanel* panel() const noexcept { return panel_; }

    // Shows `offer` in `stack`. A panel made here, a child of the stack's
    // widget, is returned for the page to insert where it belongs;
    // otherwise null.
    NextFocusPanel* show(const std::optional<NextFocusPanelFields>& offer, QVBoxLayout& stack);

private:
    void drop(QVBoxLayout& stack);

    ReviewLibrary& library_;
    QObject& context_;
    NextFocusPanel* panel_ = nullptr;
    std::vector<IssueType> options_;
};

} // namespace Corvale
