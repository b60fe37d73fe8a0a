#pragma once

#include "Corvale/model/IssueType.h"
#include "Corvale/ui/review/FocusLineView.h"

namespace Corvale {

// The focus the running workday tracks: "当前重点", the type's name and, at
// the far end, "复盘时会优先检查变化", on a line in the accent's tint.
class CurrentFocusView final : public FocusLineView {
    Q_OBJECT

public:
    explicit CurrentFocusView(IssueType focus, QWidget* parent = nullptr);

    void setFocusType(IssueType focus);
};

} // namespace Corvale
