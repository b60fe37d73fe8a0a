/*
 * Shows a saved review's focus as a focus line in body fonts, with a caption-sized remark and 14
 * px of padding on each side; setFocusType replaces only the content and keeps this typography.
 */
#include "Corvale/ui/review/SavedFocusView.h"

namespace Corvale {

SavedFocusView::SavedFocusView(IssueType focus, QWidget* parent)
    : FocusLineView(FocusLineContent::savedFocus(focus),
        Typography {
            .label = Look::font(Look::TextStyle::body),
            .name = Look::font(Look::TextStyle::body, QFont::DemiBold),
            .remark = Look::font(Look::TextStyle::caption),
            .padding = QMargins(14, 14, 14, 14),
        },
        parent)
{
}

void SavedFocusView::setFocusType(IssueType focus)
{
    setContent(FocusLineContent::savedFocus(focus));
}

} // namespace Corvale
