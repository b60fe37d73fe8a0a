#pragma once

#include "Corvale/account/ResendButton.h"
#include "Corvale/backend/BackendClient.h"
#include "Corvale/backend/BackendCredential.h"
#include "Corvale/backend/BackendCredentialStore.h"
#include "Corvale/backend/VerificationCodeCooldown.h"
#include "Corvale/base/BackendAccount.h"
#include "Platform/Clock.h"
#include "Platform/qt/Executor.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace Corvale {

// Deletes the signed-in backend account for good: re-verifies the user with a
// fresh e-mail code, writes a deletion checkpoint to the keychain, asks the
// backend to delete the account and, once the backend holds the request,
// clears the account on this computer through the account model.
//
// The checkpoint (operation ID and status token) outlives the process, so a
// request whose answer was lost is resolved later by asking the backend what
// became of it. No operation throws; every outcome shows in `status`,
// `message`, `hasError` and `pending`. GUI thread only.
class AccountDeletionModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)

public:
    using TimePoint = Platform::Clock::TimePoint;

    // The only phrase that confirms a deletion, compared exactly.
    static const QString confirmationPhrase;

    // Keeps the checkpoint in the item "account-deletion-v1" of the client's
    // backend in `keychain` (not null), whose calls run on `executor`;
    // without a client there is no checkpoint either and every operation
    // does nothing. The closed account is cleared through `account`.
    // `account`, `clock`, `cooldown` and `executor` must outlive the model.
    AccountDeletionModel(std::unique_ptr<BackendClient> client,
        std::shared_ptr<Platform::keychain::SecretStore> keychain, Corvale::BackendAccount& account,
        const Platform::Clock& clock, VerificationCodeCooldown& cooldown, Platform::qt::Executor& executor,
        QObject* parent = nullptr);
    // The same with the checkpoint kept in `store`.
    AccountDeletionModel(std::unique_ptr<BackendClient> client, std::shared_ptr<BackendCredentialStore> store,
        Corvale::BackendAccount& account, const Platform::Clock& clock, VerificationCodeCooldown& cooldown,
        QObject* parent = nullptr);

    const std::optional<BackendCredential>& pending() const noexcept { return pending_; }
    const QString& status() const noexcept { return status_; }
    bool busy() const noexcept { return busy_; }
    const QString& message() const noexcept { return message_; }
    bool hasError() const noexcept { return hasError_; }

    // When the next code may be sent to `email`; shared with the sign-in
    // form's countdown for the same backend and address.
    TimePoint sendAfter(const QString& email) const;
    // The sheet's send button for `email` now.
    ResendButton sendCodeButton(const QString& email) const;
    // Whether "永久注销" may be pressed: not busy, the phrase typed exactly
    // and a code the sign-in check accepts.
    bool canSubmit(const QString& code, const QString& confirmation) const;

    // Clears the sentence and the status before the sheet opens; does nothing
    // while an operation runs.
    void prepareConfirmation();

    // Resolves a checkpoint an earlier run left behind.
    QCoro::Task<> restore();
    QCoro::Task<> sendCode(QString email);
    // `userID` and `email` are the signed-in account's; `code` and
    // `confirmation` as typed.
    QCoro::Task<> submit(QString userID, QString email, QString code, QString confirmation);

Q_SIGNALS:
    void changed();

private:
    struct Parts {
        QString operationID;
        QString statusToken;
    };

    static BackendCredential newCheckpoint(const QString& userID);
    // The operation ID and status token of a checkpoint; invalidResponse for
    // any other form.
    static Parts parts(const BackendCredential& checkpoint);

    QCoro::Task<> resolveSubmission(BackendCredential checkpoint);
    // After the backend confirmed it holds the request: the local clean-up,
    // then the checkpoint goes. False when the checkpoint could not be removed.
    QCoro::Task<bool> finishConfirmed(BackendCredential checkpoint, QString reportedStatus);
    void begin();
    void fail(const QString& sentence);
    bool onStaging() const;
    QString cooldownScope() const;

    template <typename T> void assign(T& field, T value)
    {
        if (field != value) {
            field = std::move(value);
            Q_EMIT changed();
        }
    }

    const std::unique_ptr<BackendClient> client_;
    const std::shared_ptr<BackendCredentialStore> store_;
    Corvale::BackendAccount& account_;
    const Platform::Clock& clock_;
    VerificationCodeCooldown& cooldown_;

    std::optional<BackendCredential> pending_;
    QString status_;
    bool busy_ = false;
    QString message_;
    bool hasError_ = false;
};

} // namespace Corvale
