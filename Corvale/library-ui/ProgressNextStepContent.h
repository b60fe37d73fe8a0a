#pragma once

#include "Corvale/library-ui/ProgressRecommendation.h"
#include "Corvale/model/IssueType.h"

#include <QString>

#include <optional>

namespace Corvale {

// What the dashboard's next-step card shows under its heading: the
// recommended focus with the button that sets it (or the label saying it is
// set), else the focus already set, else a note that a suggestion will come.
struct ProgressNextStepContent {
    enum class Kind {
        recommendation,
        currentFocus,
        waiting,
    };

    Kind kind = Kind::waiting;
    QString heading = QStringLiteral("接下来");
    // The recommended type's name, or the set focus's; none while waiting.
    std::optional<QString> focusName {};
    QString explanation {};
    // With a recommendation: the type the button sets.
    std::optional<IssueType> recommendedType {};
    // With a recommendation: it is the next focus already, so the label
    // stands in the button's place.
    bool isNextFocus = false;
    QString buttonTitle = QStringLiteral("设为下次重点");
    QString setLabelText = QStringLiteral("已设为下次重点");
    QString setLabelSymbol = QStringLiteral("checkmark.circle.fill");

    bool operator==(const ProgressNextStepContent&) const = default;

    static ProgressNextStepContent make(
        const std::optional<ProgressRecommendation>& recommendation, std::optional<IssueType> nextFocusType);
};

} // namespace Corvale
