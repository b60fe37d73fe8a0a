#pragma once

#include <QMetaType>

#include <functional>
#include <memory>

class QAction;

namespace fastlist {

// The action a context-menu item runs, carried in the item's data.
class MenuActionBox {
public:
    explicit MenuActionBox(std::function<void()> perform)
        : perform(std::move(perform))
    {
    }

    const std::function<void()> perform;

    // Gives `item` a new box holding `perform`.
    static void attach(QAction& item, std::function<void()> perform);
    // Runs the box `item` carries; an item without one does nothing.
    static void run(const QAction& item);
};

} // namespace fastlist

Q_DECLARE_METATYPE(std::shared_ptr<fastlist::MenuActionBox>)
