#pragma once

#include "Corvale/shell/ContentViewServices.h"
#include "Corvale/shell/LocalDataOwnershipGateContent.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

namespace Corvale {

// The local-data ownership gate without its widgets: what it shows, from
// the shared ownership and account models, and its three ways out. It owns
// no data: the window leaves the gate as soon as the ownership status
// becomes allowed. GUI thread only.
class LocalDataOwnershipGateModel final : public QObject {
    Q_OBJECT

public:
    explicit LocalDataOwnershipGateModel(ContentViewServices services, QObject* parent = nullptr);

    LocalDataOwnershipGateContent content() const;
    const QString& clearError() const noexcept { return clearError_; }

    // The gate came on screen: it starts afresh, without an earlier failure,
    // and the ownership is decided again.
    void shown();

    // The data becomes the signed-in account's; a failure is the ownership
    // model's to report.
    void claim();
    // The confirmed clear: wipes the local data for the signed-in account.
    // A failure shows below the buttons until a later clear succeeds.
    void clear();
    // Signs out, then decides the ownership afresh. A second press while
    // the first runs is not refused.
    void switchAccount();
    // Checks the saved sign-in again, then decides the ownership afresh.
    void retry();

Q_SIGNALS:
    // content() may have changed.
    void changed();

private:
    static QCoro::Task<> clearLocalData(QPointer<LocalDataOwnershipGateModel> self, ContentViewServices services);
    static QCoro::Task<> signOutAndRefresh(ContentViewServices services);
    static QCoro::Task<> restoreAndRefresh(ContentViewServices services);
    void setClearError(const QString& error);
    void refreshOwnership();

    ContentViewServices services_;
    QString clearError_;
};

} // namespace Corvale
