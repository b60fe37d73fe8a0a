#pragma once

#include "FastList/FastListActionRole.h"

#include <QString>

#include <functional>
#include <variant>

namespace fastlist {

// One entry of a row's context menu: a button or a separator.
class MenuItem {
public:
    struct Button {
        QString title;
        bool isEnabled = true;
        FastListActionRole role = FastListActionRole::normal;
        std::function<void()> action;
    };

    static MenuItem button(QString title, bool isEnabled, FastListActionRole role, std::function<void()> action)
    {
        return MenuItem(Button { std::move(title), isEnabled, role, std::move(action) });
    }

    static MenuItem separator() { return MenuItem(Separator {}); }

    // The button's payload, or null for a separator.
    const Button* asButton() const { return std::get_if<Button>(&value_); }
    bool isSeparator() const { return std::holds_alternative<Separator>(value_); }

private:
    struct Separator { };

    explicit MenuItem(std::variant<Button, Separator> value)
        : value_(std::move(value))
    {
    }

    std::variant<Button, Separator> value_;
};

} // namespace fastlist
