#pragma once

#include "Corvale/shell/ContentRoute.h"

class QWidget;

namespace Corvale {

class AppCoordinator;

// Builds the page a route shows, fresh each time the route changes to it.
// Pages that are not built yet stand as placeholders.
class PageFactory {
public:
    PageFactory() = delete;

    static QWidget* makePage(const ContentRoute& route, AppCoordinator& coordinator, QWidget* parent);
};

} // namespace Corvale
