#pragma once

#include "Corvale/shell/ContentRoute.h"
#include "Corvale/shell/ContentViewServices.h"

#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace Corvale {

class BackendReviewRecoveryView;

// The main window's interface behind its gates: the navigation column (not
// during the first-run setup), and the content column with the test-mode
// banner and the cloud-review recovery card (where the route shows it) over
// the routed page.
class MainInterface final : public QWidget {
    Q_OBJECT

public:
    MainInterface(ContentViewServices services, std::function<void()> openSettings, QWidget* parent = nullptr);

    // Shows `route`; the page is built afresh only when the route leads to
    // another page than the one shown.
    void setRoute(const ContentRoute& route);

    QWidget* page() const { return page_; }
    QWidget* sidebar() const { return sidebar_; }
    BackendReviewRecoveryView* recoveryCard() const { return recoveryCard_; }

private:
    ContentViewServices services_;
    QWidget* sidebar_ = nullptr;
    QWidget* divider_ = nullptr;
    QWidget* banner_ = nullptr;
    BackendReviewRecoveryView* recoveryCard_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QWidget* page_ = nullptr;
    std::optional<ContentRoute> shown_;
};

} // namespace Corvale
