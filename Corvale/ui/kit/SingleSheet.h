#pragma once

#include <QPointer>

namespace Corvale {

// The one sheet of a kind that a view presents: presenting it again while it
// is open brings the open one forward instead of stacking a second. A
// closed sheet is hidden at once and deleted a little later; it no longer
// counts as open.
template <typename Sheet> class SingleSheet {
public:
    // The sheet while it is open.
    Sheet* shown() const { return sheet_ && sheet_->isVisible() ? sheet_.data() : nullptr; }

    // Opens the sheet `make` returns, deleted once closed, unless one is open.
    template <typename Make> void present(Make make)
    {
        if (Sheet* open = shown()) {
            open->raise();
            open->activateWindow();
            return;
        }
        sheet_ = make();
        sheet_->setAttribute(Qt::WA_DeleteOnClose);
        sheet_->open();
    }

private:
    QPointer<Sheet> sheet_;
};

} // namespace Corvale
