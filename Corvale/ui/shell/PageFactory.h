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
    // The pages that need only the workday's objects; the account page and
    // the progress dashboard, which need more, stand as placeholders here.
    static QWidget* makePage(const ContentRoute& route, WorkdayObjects workday, QWidget* parent);
};

} // namespace Corvale
