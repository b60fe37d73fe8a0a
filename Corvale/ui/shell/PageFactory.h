#pragma once

#include "Corvale/shell/ContentRoute.h"
#include "Corvale/shell/ContentViewServices.h"

class QWidget;

namespace Corvale {

// Builds the page a route shows, fresh each time the route changes to it.
// Pages that are not built yet stand as placeholders.
class PageFactory {
public:
    PageFactory() = delete;

    // Every page, the account page included.
    static QWidget* makePage(const ContentRoute& route, const ContentViewServices& services, QWidget* parent);
    // The pages that need only the coordinator; the account page, which
    // needs the account models, stands as a placeholder here.
    static QWidget* makePage(const ContentRoute& route, AppCoordinator& coordinator, QWidget* parent);
};

} // namespace Corvale
