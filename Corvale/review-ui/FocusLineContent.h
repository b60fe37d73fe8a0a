#pragma once

#include "Corvale/model/IssueType.h"
#include "Corvale/shell/NamedColor.h"

#include <QString>

#include <optional>

namespace Corvale {

// The one-line focus views: the focus chosen for a saved review, and the
// focus the running workday tracks.
struct FocusLineContent {
    QString symbol {};
    NamedColor symbolColor = NamedColor::blue;
    QString label {};
    // The focus's user-facing name.
    QString focusName {};
    // The trailing remark; none for the saved focus.
    std::optional<QString> remark {};
    // The tinted background's colour and opacity.
    NamedColor background = NamedColor::blue;
    double backgroundOpacity = 0;

    bool operator==(const FocusLineContent&) const = default;

    static FocusLineContent savedFocus(IssueType focus);
    static FocusLineContent currentFocus(IssueType focus);
};

} // namespace Corvale
