/*
 * A FocusLineView that shows FocusLineContent::currentFocus for an issue type, in subheadline
 * fonts with a caption remark; setFocusType swaps in the content for a new type.
 */
#include "Corvale/ui/review/CurrentFocusView.h"

namespace Corvale {

CurrentFocusView::CurrentFocusView(IssueType focus, QWidget* parent)
    : FocusLineView(FocusLineContent::currentFocus(focus),
        Typography {
            .label = Look::font(Look::TextStyle::subheadline),
            .name = Look::font(Look::TextStyle::subheadline, QFont::DemiBold),
            .remark = Look::font(Look::TextStyle::caption),
            .padding = QMargins(14, 11, 14, 11),
        },
        parent)
{
}

void CurrentFocusView::setFocusType(IssueType focus)
{
    setContent(FocusLineContent::currentFocus(focus));
}

} // namespace Corvale
