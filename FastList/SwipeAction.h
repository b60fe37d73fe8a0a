#pragma once

#include "FastList/FastListActionRole.h"

#include <QColor>
#include <QString>

#include <functional>
#include <optional>

namespace fastlist {

// One action a swipe reveals on a row.
struct SwipeAction {
    SwipeAction(QString title, FastListActionRole role, std::optional<QColor> tint, std::optional<QString> systemImage,
        std::function<void()> action)
        : title(std::move(title))
        , role(role)
        , tint(std::move(tint))
        , systemImage(std::move(systemImage))
        , action(std::move(action))
    {
    }

    QString title;
    FastListActionRole role;
    // The button's background; none leaves the platform's colour.
    std::optional<QColor> tint;
    // The name of a symbol image shown on the button.
    std::optional<QString> systemImage;
    std::function<void()> action;
};

} // namespace fastlist
