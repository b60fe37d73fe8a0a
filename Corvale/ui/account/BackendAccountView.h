#pragma once

#include "Corvale/ui/account/AccountScreenModels.h"
#include "Platform/qt/KeyedTask.h"
#include "Platform/qt/SavePanel.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace Corvale {

class AccountDeletionView;
class ActivityIndicator;
class OperationNotice;
class SignInFormView;

// The account page, and with `loginGate` the sign-in gate: a header with the
// title (and, on the page, "刷新" for a signed-in account) over a scrolling
// column of at most 620 px that holds the one main block the account model
// calls for (the no-backend sentence, the account summary card with review
// sync, or the sign-in form), the model's notice, "重新检查登录状态" for a
// saved session not yet confirmed, the diagnostic export on the gate while
// the model reports an error, and the deletion section.
//
// Each time the page comes on screen it restores the session, unless the
// session has been checked already. The operations its buttons start are
// not tied to the page: they run to their end even when it goes.
class BackendAccountView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int maximumColumnWidth = 620;

    BackendAccountView(AccountScreenModels models, bool loginGate, QWidget* parent = nullptr);
    ~BackendAccountView() override;

    // Where the diagnostic export asks for a file; by default a file dialog
    // over the page's window.
    void setSavePanel(std::unique_ptr<Platform::qt::SavePanel> panel);

    // As wide as the column may be.
    QSize sizeHint() const override;

    bool loginGate() const noexcept { return loginGate_; }
    QLabel* titleLabel() const { return title_; }
    ActivityIndicator* progressIndicator() const { return progress_; }
    QPushButton* refreshButton() const { return refresh_; }
    QLabel* unavailableLabel() const { return unavailable_; }
    SignInFormView* signInForm() const { return signInForm_; }
    QWidget* summaryCard() const { return summary_; }
    QWidget* offlineRow() const { return offlineRow_; }
    QLabel* emailLabel() const { return email_; }
    QWidget* syncSection() const { return syncSection_; }
    QCheckBox* syncToggle() const { return syncToggle_; }
    QPushButton* syncNowButton() const { return syncNow_; }
    QLabel* syncStatusLabel() const { return syncStatus_; }
    QPushButton* reconnectButton() const { return reconnect_; }
    QPushButton* signOutButton() const { return signOut_; }
    OperationNotice* notice() const { return notice_; }
    QPushButton* recheckButton() const { return recheck_; }
    QPushButton* exportButton() const { return export_; }
    QLabel* supportLabel() const { return support_; }
    AccountDeletionView* deletionView() const { return deletion_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeColumn();
    QWidget* makeSummaryCard(QWidget* parent);
    QWidget* makeSyncSection(QWidget* parent);
    QWidget* makeExportBlock(QWidget* parent);
    void render();
    void restore();
    void signOut();
    void exportDiagnostics();
    void exportFinished(std::optional<bool> exported);
    void syncToggled(bool enabled);
    void syncNow();

    static QCoro::Task<> restoreUnlessChecked(account::BackendAccountModel* model);
    static QCoro::Task<> awaitExport(QPointer<BackendAccountView> view, QCoro::Task<std::optional<bool>> exporting);
    static QCoro::Task<> signOutInSteps(
        QPointer<WorkdaySession> session, QPointer<CaptureController> capture, account::BackendAccountModel* model);

    AccountScreenModels models_;
    const bool loginGate_;
    // The outcome of the last export started on this page; nothing else
    // writes or clears it.
    QString supportMessage_;
    // The account the summary card was drawn for: the sync controls act on
    // it.
    std::optional<QString> drawnAccountID_;
    std::unique_ptr<Platform::qt::SavePanel> savePanel_;
    Platform::qt::KeyedTask<int> appearTask_;

    QLabel* title_ = nullptr;
    ActivityIndicator* progress_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QLabel* unavailable_ = nullptr;
    SignInFormView* signInForm_ = nullptr;
    QWidget* summary_ = nullptr;
    QWidget* offlineRow_ = nullptr;
    QLabel* email_ = nullptr;
    QWidget* syncSection_ = nullptr;
    QCheckBox* syncToggle_ = nullptr;
    QWidget* syncControls_ = nullptr;
    QPushButton* syncNow_ = nullptr;
    ActivityIndicator* syncProgress_ = nullptr;
    QLabel* syncStatus_ = nullptr;
    QWidget* cardButtons_ = nullptr;
    QPushButton* reconnect_ = nullptr;
    QPushButton* signOut_ = nullptr;
    OperationNotice* notice_ = nullptr;
    QPushButton* recheck_ = nullptr;
    QWidget* exportBlock_ = nullptr;
    QPushButton* export_ = nullptr;
    QLabel* support_ = nullptr;
    AccountDeletionView* deletion_ = nullptr;
};

} // namespace Corvale
