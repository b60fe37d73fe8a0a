#pragma once

#include "Corvale/model/IssueType.h"
#include "Corvale/ui/review/FocusLineView.h"

namespace Corvale {

// The focus that was chosen for a saved review: "下次重点" and the type's
// name on a light blue line.
class SavedFocusView final : public FocusLineView {
    Q_OBJECT

public:
    explicit SavedFocusView(IssueType focus, QWidget* parent = nullptr);

    void setFocusType(IssueType focus);
};

} // namespace Corvale
