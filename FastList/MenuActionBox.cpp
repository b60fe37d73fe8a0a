/*
 * Stores a callback in a menu action's data inside a shared box, so it can be run later from that
 * action.
 */
#include "FastList/MenuActionBox.h"

#include <QAction>
#include <QVariant>

namespace fastlist {

void MenuActionBox::attach(QAction& item, std::function<void()> perform)
{
    item.setData(QVariant::fromValue(std::make_shared<MenuActionBox>(std::move(perform))));
}

void MenuActionBox::run(const QAction& item)
{
    const QVariant data = item.data();
    // Actions that carry other data, or none, are ignored.
    if (data.metaType() != QMetaType::fromType<std::shared_ptr<MenuActionBox>>()) {
        return;
    }
    const auto box = data.value<std::shared_ptr<MenuActionBox>>();
    if (box != nullptr && box->perform) {
        box->perform();
    }
}

} // namespace fastlist
