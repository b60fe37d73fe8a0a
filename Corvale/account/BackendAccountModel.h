#pragma once

#include "Corvale/account/ResendButton.h"
#include "Corvale/backend/BackendClient.h"
#include "Corvale/backend/VerificationCodeCooldown.h"
#include "Corvale/base/BackendAccount.h"
#include "Corvale/storage/AccountTermsStore.h"
#include "Platform/Clock.h"
#include "Platform/qt/Executor.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace Corvale::account {

// The process-wide backend account: what the sign-in form holds, which
// account the backend confirmed in this run, which session is saved on this
// computer, whether an account operation runs, the one status sentence and
// the server-requested wait. The main window's gates follow from them.
//
// Every operation runs on the GUI thread, never throws and shows its outcome
// only in the model's values. `busy` is the only exclusion: an operation
// started while another runs is dropped, except restore() and logout(),
// which run once that operation has ended. The composition root builds one
// and installs it as the process-wide account model.
class BackendAccountModel final : public QObject, public Corvale::BackendAccount {
    Q_OBJECT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY changed)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    Q_PROPERTY(bool isCheckingSession READ isCheckingSession NOTIFY changed)
    Q_PROPERTY(bool requiresLogin READ requiresLogin NOTIFY changed)
    Q_PROPERTY(bool canEnterMainUI READ canEnterMainUI NOTIFY changed)

public:
    using TimePoint = Platform::Clock::TimePoint;
    // Runs the local clean-up of a closed account's data, given its owner
    // identity.
    using ClosedAccountCleanup = std::function<QCoro::Task<>(QString ownerIdentity)>;
    using TermsRecorder = std::function<void(const QString& userID, const QString& scope, TimePoint at)>;

    // Without a client (none configured) the model behaves as if there were
    // no backend. Terms receipts are written to `accountTerms` on `storage`
    // (the application's storage executor). `clock`, `cooldown` and `storage`
    // must outlive the model.
    BackendAccountModel(std::unique_ptr<BackendClient> client, const Platform::Clock& clock,
        VerificationCodeCooldown& cooldown, Platform::qt::Executor& storage, AccountTermsStore accountTerms,
        QObject* parent = nullptr);

    // A client for the configured backend whose blocking work runs on
    // `executor`, keeping its session in the item of `keychain` every model
    // shares; none when no usable backend is configured.
    static std::unique_ptr<BackendClient> defaultClient(
        Platform::qt::Executor& executor, std::shared_ptr<Platform::keychain::SecretStore> keychain);

    // ---- Observed values: `changed` follows every real change ----
    const QString& email() const noexcept { return email_; }
    void setEmail(const QString& email);
    const QString& code() const noexcept { return code_; }
    void setCode(const QString& code);
    std::optional<QString> accountID() const override { return accountID_; }
    const std::optional<QString>& verifiedEmail() const noexcept { return verifiedEmail_; }
    const std::optional<QString>& savedAccountID() const noexcept { return savedAccountID_; }
    bool busy() const noexcept { return busy_; }
    const QString& message() const noexcept { return message_; }
    bool hasError() const noexcept { return hasError_; }
    TimePoint retryAfter() const noexcept { return retryAfter_; }
    bool hasCheckedSession() const noexcept { return hasCheckedSession_; }
    bool hasSavedSession() const noexcept { return hasSavedSession_; }
    bool accountDeletionAvailable() const noexcept { return accountDeletionAvailable_; }
    bool reviewSyncAvailable() const noexcept { return reviewSyncAvailable_; }
    bool refreshRequested() const noexcept { return refreshRequested_; }

    // ---- Derived values (the cooldown table's changes notify too) ----
    bool configured() const override;
    bool isStaging() const override;
    bool signedIn() const override { return accountID_.has_value(); }
    std::optional<QString> validEmailAddress() const;
    std::optional<QString> validVerificationCode() const;
    // When the next code may be requested for the typed address.
    TimePoint sendAfter() const;
    bool canRequestCode() const;
    // The sign-in form's send-code button now: it waits for the later of
    // the typed address's resend deadline and the server-requested wait.
    ResendButton sendCodeButton() const;
    bool canSignIn() const;
    // The sign-in form's submit button: enabled unless busy or both fields are
    // empty (untrimmed), so pressing it can show what the fields lack even
    // while canSignIn() refuses.
    bool signInButtonEnabled() const;
    // The account that owns this computer's local data, confirmed or not.
    std::optional<QString> localAccountID() const;
    std::optional<QString> localOwnerIdentity() const override;
    bool isCheckingSession() const;
    bool requiresLogin() const;
    bool canEnterMainUI() const override;

    // Not observed: installed by the main window, read when a closure is
    // cleaned up.
    ClosedAccountCleanup closedAccountCleanup;
    // How a sign-in records the account-terms receipt; by default in the
    // model's terms store. Runs on the storage executor.
    TermsRecorder recordTermsAcceptance;

    // ---- Operations ----
    // Checks the saved session against the backend. While another operation
    // runs, only marks that a restore is wanted; it runs once that ends.
    QCoro::Task<> restore();
    QCoro::Task<> requestCode();
    QCoro::Task<> signIn();
    // Signs out on the backend (unless a server-requested wait runs) and on
    // this computer. Asked for while another operation runs, it runs once
    // that ends, so a sign-out the user pressed is never lost.
    QCoro::Task<> logout();
    // Forgets this computer's session without telling the backend.
    QCoro::Task<> logoutLocally();
    QCoro::Task<> revokeOthers();
    // Not guarded by `busy`: it also runs from inside a request another
    // operation is waiting for.
    QCoro::Task<> clearClosedAccount(QString userID, std::optional<bool> staging) override;

Q_SIGNALS:
    void changed();

private:
    using Operation = QCoro::Task<> (BackendAccountModel::*)();

    bool hasRemoteClient() const;
    QString scopeName(bool staging) const;
    QString cooldownScope() const;
    TimePoint now() const { return clock_.now(); }

    QCoro::Task<> perform(bool ignoreCooldown, Operation operation);
    void applyFailure(std::exception_ptr failure);
    void startRequestedOperations();
    void startLater(Operation operation);

    QCoro::Task<> readAccount(BackendClient& client);
    void clearAccount();

    QCoro::Task<> restoreOperation();
    QCoro::Task<> requestCodeOperation();
    QCoro::Task<> signInOperation();
    QCoro::Task<> logoutOperation();
    QCoro::Task<> revokeOthersOperation();
    void reserveCooldown(const QString& email, TimePoint until);
    BackendClient& remoteClient() const;

    template <typename T> void assign(T& field, T value)
    {
        if (field != value) {
            field = std::move(value);
            Q_EMIT changed();
        }
    }

    QString email_;
    QString code_;
    std::optional<QString> accountID_;
    std::optional<QString> verifiedEmail_;
    std::optional<QString> savedAccountID_;
    bool busy_ = false;
    QString message_;
    bool hasError_ = false;
    TimePoint retryAfter_ = VerificationCodeCooldown::distantPast();
    bool hasCheckedSession_ = false;
    bool hasSavedSession_ = false;
    bool accountDeletionAvailable_ = false;
    bool reviewSyncAvailable_ = false;
    bool refreshRequested_ = false;
    // A sign-out asked for while another operation ran.
    bool logoutRequested_ = false;

    const std::unique_ptr<BackendClient> client_;
    const Platform::Clock& clock_;
    VerificationCodeCooldown& cooldown_;
    Platform::qt::Executor& storage_;
    AccountTermsStore accountTerms_;
};

} // namespace Corvale::account
