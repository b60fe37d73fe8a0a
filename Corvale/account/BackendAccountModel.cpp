/*
 * Holds the backend account session and runs its operations as coroutines. Public operations go
 * through perform, which takes busy_, clears the message and maps any exception through
 * AccountFailure. It then starts a sign-out or restore that was asked for while busy. readAccount
 * loads the stored account ID and the backend identity into the fields, and clearAccount resets
 * them; a 429 sets retryAfter_ and shares its wait with the verification-code cooldown.
 * clearClosedAccount removes a closed account's local traces and, when the account is this model's
 * own, its session.
 */
#include "Corvale/account/BackendAccountModel.h"

#include "Corvale/account/AccountFailure.h"
#include "Corvale/account/AccountLog.h"
#include "Corvale/account/BackendLoginInput.h"
#include "Corvale/base/Diagnostics.h"
#include "Platform/CancellationToken.h"
#include "Platform/qt/NextTurn.h"
#include "Platform/qt/RunOffThread.h"
#include "Platform/qt/StartDetached.h"

#include <algorithm>

namespace Corvale::account {

namespace {

const QString signedOutMessage = QStringLiteral("已退出登录。本机复盘和收藏仍会保留。");
const QString localSignOutFailedMessage = QStringLiteral("无法移除这台电脑的登录信息，请稍后重试。");
// The same sentence the deletion model shows after a confirmed submission.
const QString closedAccountMessage = QStringLiteral("注销申请已提交，完成后会邮件通知。");

// Kept out of the coroutines: GCC 12 mishandles a lambda built inside a
// co_await expression.
QCoro::Task<> runOnStorage(Platform::qt::Executor& storage, std::function<void()> work)
{
    return Platform::qt::runOffThread(storage, std::move(work));
}

} // namespace

// The default terms hook records through the lambda's own copy of accountTerms; signIn skips
// recording when the public hook has been cleared.
BackendAccountModel::BackendAccountModel(std::unique_ptr<BackendClient> client, const Platform::Clock& clock,
    VerificationCodeCooldown& cooldown, Platform::qt::Executor& storage, AccountTermsStore accountTerms,
    QObject* parent)
    : QObject(parent)
    , recordTermsAcceptance([accountTerms](const QString& userID, const QString& scope, TimePoint at) mutable {
        accountTerms.record(userID, scope, at);
    })
    , client_(std::move(client))
    , clock_(clock)
    , cooldown_(cooldown)
    , storage_(storage)
    , accountTerms_(std::move(accountTerms))
{
    if (client_) {
        // Lets the client report closed accounts to this model.
        client_->reportClosedAccountsTo(this);
    }
    // Deadline changes made through the cooldown by any user of it refresh this model's countdown
    // bindings.
    connect(&cooldown_, &VerificationCodeCooldown::deadlinesChanged, this, &BackendAccountModel::changed);
}

std::unique_ptr<BackendClient> BackendAccountModel::defaultClient(
    Platform::qt::Executor& executor, std::shared_ptr<Platform::keychain::SecretStore> keychain)
{
    // A client that throws while being built yields null, which leaves the model unconfigured so
    // canEnterMainUI admits the user.
    try {
        return std::make_unique<BackendClient>(executor, std::move(keychain));
    } catch (const std::exception&) {
        return nullptr;
    }
}

void BackendAccountModel::setEmail(const QString& email)
{
    assign(email_, email);
}

void BackendAccountModel::setCode(const QString& code)
{
    assign(code_, code);
}

// ---- Derived values ----

bool BackendAccountModel::hasRemoteClient() const
{
    // A local environment counts as no backend: configured is false and every remote operation
    // fails with unavailable.
    return client_ && !client_->environment().isLocal();
}

bool BackendAccountModel::configured() const
{
    return hasRemoteClient();
}

bool BackendAccountModel::isStaging() const
{
    return client_ && client_->environment().kind() == BackendEnvironment::Kind::staging;
}

std::optional<QString> BackendAccountModel::validEmailAddress() const
{
    return BackendLoginInput::emailAddress(email_);
}

std::optional<QString> BackendAccountModel::validVerificationCode() const
{
    return BackendLoginInput::verificationCode(code_);
}

BackendAccountModel::TimePoint BackendAccountModel::sendAfter() const
{
    return cooldown_.deadline(email_, cooldownScope());
}

bool BackendAccountModel::canRequestCode() const
{
    const TimePoint current = now();
    // Both waits apply: the address's resend deadline and a server's 429 wait; e.g. a 429 asking
    // for 120 s blocks requests even for a fresh address.
    return !busy_ && !accountID_ && validEmailAddress() && current >= sendAfter() && current >= retryAfter_;
}

ResendButton BackendAccountModel::sendCodeButton() const
{
    // The button counts down to the later of the two; e.g. a cooldown ending in 30 s and a
    // retryAfter_ in 90 s show 90 s.
    const TimePoint end = std::max(retryAfter_, sendAfter());
    return ResendButton::of(ResendButton::remaining(end, now()), busy_, true);
}

bool BackendAccountModel::signInButtonEnabled() const
{
    // Enabled once either field has text, so a press with invalid input reaches signInOperation
    // and shows why.
    return !busy_ && !(email_.isEmpty() && code_.isEmpty());
}

bool BackendAccountModel::canSignIn() const
{
    return !busy_ && !accountID_ && validEmailAddress() && validVerificationCode() && now() >= retryAfter_;
}

std::optional<QString> BackendAccountModel::localAccountID() const
{
    // The confirmed ID wins; the saved one stands in while offline.
    return accountID_ ? accountID_ : savedAccountID_;
}

std::optional<QString> BackendAccountModel::localOwnerIdentity() const
{
    const auto owner = localAccountID();
    if (!owner) {
        return std::nullopt;
    }
    // e.g. "production_<account ID>", the same form clearClosedAccount passes to the clean-up
    // hook.
    return scopeName(isStaging()) + "_" + *owner;
}

bool BackendAccountModel::isCheckingSession() const
{
    // With a remote client, true until the first check ends, and again while a restore runs for a
    // saved but unconfirmed session.
    return hasRemoteClient() && (!hasCheckedSession_ || (busy_ && hasSavedSession_ && !accountID_));
}

bool BackendAccountModel::requiresLogin() const
{
    return hasRemoteClient() && hasCheckedSession_ && !accountID_ && !hasSavedSession_;
}

bool BackendAccountModel::canEnterMainUI() const
{
    if (!hasRemoteClient()) {
        return true;
    }
    // A saved session that is not confirmed admits the user once no operation runs, so offline use
    // continues.
    return hasCheckedSession_ && (accountID_ || (hasSavedSession_ && !busy_));
}

QString BackendAccountModel::scopeName(bool staging) const
{
    return staging ? QStringLiteral("staging") : QStringLiteral("production");
}

QString BackendAccountModel::cooldownScope() const
{
    return VerificationCodeCooldown::scope(client_.get());
}

BackendClient& BackendAccountModel::remoteClient() const
{
    if (!hasRemoteClient()) {
        // Raised as unavailable so perform maps it to the sentence that AccountPageContent hides
        // under the unavailable block.
        throw BackendClientError(BackendClientError::Kind::unavailable);
    }
    return *client_;
}

void BackendAccountModel::reserveCooldown(const QString& email, TimePoint until)
{
    cooldown_.reserve(email, cooldownScope(), until, now());
}

// ---- Session state ----

void BackendAccountModel::clearAccount()
{
    // Each field goes through assign, so only real changes emit changed.
    assign(accountID_, std::optional<QString>());
    assign(verifiedEmail_, std::optional<QString>());
    assign(code_, QString());
    assign(hasSavedSession_, false);
    assign(savedAccountID_, std::optional<QString>());
    assign(accountDeletionAvailable_, false);
    assign(reviewSyncAvailable_, false);
}

QCoro::Task<> BackendAccountModel::readAccount(BackendClient& client)
{
    const std::optional<QString> stored = co_await client.accountID();
    // No stored account means signed out, and every field is reset.
    if (!stored) {
        clearAccount();
        co_return;
    }
    if (accountID_ != stored) {
        // A different stored account drops the previous one's fields before the new ID is marked
        // as saved.
        clearAccount();
    }
    assign(hasSavedSession_, true);
    assign(savedAccountID_, stored);

    // An unreachable backend ends the read here and leaves the saved session
    // standing, so the user keeps working with local data offline.
    const BackendIdentity identity = co_await client.identity();
    assign(accountID_, std::optional(identity.userID));
    assign(verifiedEmail_, identity.email);
    assign(accountDeletionAvailable_, identity.accountDeletionAvailable.value_or(false));
    // Without the flag, only a staging backend allows review sync.
    assign(reviewSyncAvailable_, identity.reviewSyncAvailable.value_or(isStaging()));

    // Read again after the identity call to detect a session replaced while it was awaited.
    const std::optional<QString> again = co_await client.accountID();
    if (again != identity.userID) {
        // Another sign-in or a sign-out replaced the session meanwhile; the
        // next restore reads the new one.
        clearAccount();
        // CancellationError maps to no AccountFailure, so the read ends without a sentence.
        throw Platform::CancellationError();
    }
}

QCoro::Task<> BackendAccountModel::restore()
{
    if (busy_) {
        // A restore asked for while busy runs after the current operation through
        // startRequestedOperations.
        assign(refreshRequested_, true);
        co_return;
    }
    co_await perform(false, &BackendAccountModel::restoreOperation);
    // Set even when perform failed or skipped during a 429 wait, so the gate stops showing the
    // check.
    assign(hasCheckedSession_, true);
}

QCoro::Task<> BackendAccountModel::restoreOperation()
{
    co_await readAccount(remoteClient());
}

// ---- The operation wrapper ----

QCoro::Task<> BackendAccountModel::perform(bool ignoreCooldown, Operation operation)
{
    // ignoreCooldown lets a sign-out run during a 429 wait; a busy model drops the call.
    if (busy_ || (!ignoreCooldown && now() < retryAfter_)) {
        co_return;
    }
    assign(busy_, true);
    assign(message_, QString());
    assign(hasError_, false);
    std::exception_ptr failure;
    try {
        co_await (this->*operation)();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Applied before busy_ is released and before any deferred operation starts.
        applyFailure(failure);
    }
    assign(busy_, false);
    // Runs after busy_ is false, so a deferred restore or sign-out is not dropped by perform's
    // busy check.
    startRequestedOperations();
}

void BackendAccountModel::applyFailure(std::exception_ptr failure)
{
    const std::optional<AccountFailure> mapped = AccountFailure::from(failure);
    // A cancellation leaves the cleared message and no error.
    if (!mapped) {
        return;
    }
    Diagnostics::record(mapped->event);
    // The final value comes from mapped->hasError below, e.g. false for a closed account.
    assign(hasError_, true);
    if (mapped->clearsAccount) {
        clearAccount();
    }
    if (mapped->waitSeconds) {
        const TimePoint current = now();
        // Assigned directly, so changed is emitted by hand.
        retryAfter_ = current + std::chrono::seconds(*mapped->waitSeconds);
        Q_EMIT changed();
        // The resend countdown of the typed address shows the same wait.
        cooldown_.reserve(email_, cooldownScope(), retryAfter_, current);
    }
    assign(message_, mapped->message);
    assign(hasError_, mapped->hasError);
}

void BackendAccountModel::startRequestedOperations()
{
    // A pending sign-out wins: a restore after it would only read the empty
    // keychain again and wipe the sign-out's sentence.
    if (logoutRequested_) {
        logoutRequested_ = false;
        assign(refreshRequested_, false);
        startLater(&BackendAccountModel::logout);
    } else if (refreshRequested_) {
        assign(refreshRequested_, false);
        startLater(&BackendAccountModel::restore);
    }
}

void BackendAccountModel::startLater(Operation operation)
{
    // Deferred to the next event-loop turn so the operation starts after the current one has
    // returned; no caller awaits it, so its failures can only be logged.
    Platform::qt::runOnNextTurn(this, [this, operation] {
        Platform::qt::startDetached((this->*operation)(), [](std::exception_ptr failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& error) {
                qCWarning(accountLog) << "A deferred account operation failed:" << error.what();
            } catch (...) {
                qCWarning(accountLog) << "A deferred account operation failed";
            }
        });
    });
}

// ---- Operations ----

QCoro::Task<> BackendAccountModel::requestCode()
{
    // Checked before perform so a press during the resend wait leaves the current message
    // standing.
    if (now() < sendAfter() || accountID_) {
        co_return;
    }
    co_await perform(false, &BackendAccountModel::requestCodeOperation);
}

QCoro::Task<> BackendAccountModel::requestCodeOperation()
{
    const std::optional<QString> address = validEmailAddress();
    if (!address) {
        // Validation failures set the sentence without throwing, so no diagnostic event is
        // recorded.
        assign(hasError_, true);
        assign(message_, QStringLiteral("请输入有效的邮箱地址。"));
        co_return;
    }
    BackendClient& client = remoteClient();
    // Reserved before the request and kept when it fails, so a failed send
    // cannot be repeated at once.
    reserveCooldown(*address, now() + VerificationCodeCooldown::resendInterval);
    Diagnostics::record(QStringLiteral("account_code_requested"));
    co_await client.requestCode(*address);
    // A successful send restarts the interval from the moment the send returned.
    reserveCooldown(*address, now() + VerificationCodeCooldown::resendInterval);
    Diagnostics::record(QStringLiteral("account_code_sent"));
    assign(message_, QStringLiteral("验证码已发送，5 分钟内有效。"));
}

QCoro::Task<> BackendAccountModel::signIn()
{
    if (accountID_) {
        co_return;
    }
    co_await perform(false, &BackendAccountModel::signInOperation);
}

QCoro::Task<> BackendAccountModel::signInOperation()
{
    const std::optional<QString> address = validEmailAddress();
    if (!address) {
        assign(hasError_, true);
        assign(message_, QStringLiteral("请输入有效的邮箱地址。"));
        co_return;
    }
    const std::optional<QString> value = validVerificationCode();
    if (!value) {
        assign(hasError_, true);
        assign(message_, QStringLiteral("请输入 6 位数字验证码。"));
        co_return;
    }
    BackendClient& client = remoteClient();
    Diagnostics::record(QStringLiteral("account_sign_in_started"));
    co_await client.signIn(*address, *value);

    const std::optional<QString> user = co_await client.accountID();
    // Acceptance is recorded only for a stored account ID and only when the hook is set; the user,
    // scope and time are captured before the work moves to the storage executor.
    if (user && recordTermsAcceptance) {
        std::function<void()> record = [recorder = recordTermsAcceptance, user = *user, scope = scopeName(isStaging()),
                                           at = now()] { recorder(user, scope, at); };
        co_await runOnStorage(storage_, std::move(record));
    }
    // The used code is cleared before readAccount can throw.
    assign(code_, QString());
    co_await readAccount(client);
    // Set here because a sign-in does not pass through restore.
    assign(hasCheckedSession_, true);
    Diagnostics::record(QStringLiteral("account_sign_in_succeeded"));
    assign(message_, QStringLiteral("登录成功，之后会保持登录。"));
}

QCoro::Task<> BackendAccountModel::logout()
{
    if (busy_) {
        // Dropping it would lose a sign-out the user asked for, for example
        // when a restore began while the workday was being paused first.
        logoutRequested_ = true;
        co_return;
    }
    co_await perform(true, &BackendAccountModel::logoutOperation);
}

QCoro::Task<> BackendAccountModel::logoutOperation()
{
    BackendClient& client = remoteClient();
    // During a 429 wait the server is not called; the local session is still forgotten.
    if (now() >= retryAfter_) {
        bool signedOutRemotely = true;
        try {
            co_await client.signOut();
        } catch (...) {
            // A failed remote sign-out only records a diagnostic; the local sign-out goes on.
            signedOutRemotely = false;
        }
        if (!signedOutRemotely) {
            Diagnostics::record(QStringLiteral("account_logout_remote_unavailable"));
        }
    }
    // A failure here reaches perform and leaves the account in place.
    co_await client.forgetLocalSession();
    clearAccount();
    assign(hasCheckedSession_, true);
    assign(message_, signedOutMessage);
}

QCoro::Task<> BackendAccountModel::logoutLocally()
{
    // Runs without perform: no 429 check, no failure mapping and no diagnostic event.
    if (busy_) {
        co_return;
    }
    assign(busy_, true);
    assign(message_, QString());
    if (!hasRemoteClient()) {
        // Without a remote client there is no session to forget.
        assign(message_, localSignOutFailedMessage);
    } else {
        bool forgotten = true;
        try {
            co_await client_->forgetLocalSession();
        } catch (...) {
            forgotten = false;
        }
        if (forgotten) {
            clearAccount();
            assign(hasCheckedSession_, true);
            assign(message_, QStringLiteral("这台电脑已退出。服务器会话未撤销；本机转写和复盘仍保留。"));
        } else {
            assign(message_, localSignOutFailedMessage);
        }
    }
    assign(busy_, false);
    // A restore asked for meanwhile waits for the next wrapped operation;
    // a sign-out does not wait.
    if (logoutRequested_) {
        logoutRequested_ = false;
        startLater(&BackendAccountModel::logout);
    }
}

QCoro::Task<> BackendAccountModel::revokeOthers()
{
    co_await perform(false, &BackendAccountModel::revokeOthersOperation);
}

QCoro::Task<> BackendAccountModel::revokeOthersOperation()
{
    BackendClient& client = remoteClient();
    // The account is read again after the other sessions are revoked.
    co_await client.revokeOtherSessions();
    co_await readAccount(client);
    assign(message_, QStringLiteral("其他设备已退出登录。"));
}

QCoro::Task<> BackendAccountModel::clearClosedAccount(QString userID, std::optional<bool> staging)
{
    // Without an explicit environment the model's own is assumed.
    const bool onStaging = staging.value_or(isStaging());
    const QString scope = scopeName(onStaging);
    const QString owner = scope + "_" + userID;
    try {
        // The terms receipt is removed whoever owns the account; a failure is only logged.
        std::function<void()> removeReceipt
            = [accountTerms = accountTerms_, userID, scope]() mutable { accountTerms.remove(userID, scope); };
        co_await runOnStorage(storage_, std::move(removeReceipt));
    } catch (...) {
        qCWarning(accountLog) << "The closed account's terms receipt could not be removed";
    }

    std::optional<QString> stored;
    if (client_) {
        try {
            // A failed read counts as no stored account.
            stored = co_await client_->accountID();
        } catch (...) {
            stored.reset();
        }
    }
    const std::optional<QString> local = localAccountID();
    // Missing IDs do not block: userID "A" with local "A" and no stored ID is the own account,
    // while local "B" only removes the receipt and runs the hook.
    const bool ownAccount = onStaging == isStaging() && (!local || *local == userID) && (!stored || *stored == userID);
    if (ownAccount) {
        if (client_) {
            try {
                co_await client_->forgetLocalSession();
            } catch (...) {
                qCWarning(accountLog) << "The closed account's session could not be removed";
            }
        }
        // Local state is cleared even when forgetting the session failed.
        clearAccount();
        assign(hasCheckedSession_, true);
        assign(hasError_, false);
        assign(message_, closedAccountMessage);
    }

    // A copy: the hook may be replaced while it runs.
    const ClosedAccountCleanup cleanup = closedAccountCleanup;
    if (cleanup) {
        try {
            // The hook gets the owner string, e.g. "staging_A", and its failures are only logged.
            co_await cleanup(owner);
        } catch (...) {
            qCWarning(accountLog) << "The local clean-up of a closed account failed";
        }
    }
}

} // namespace Corvale::account
