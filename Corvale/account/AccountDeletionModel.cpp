/*
 * Runs the two-step deletion of a backend account as coroutines that share the model's fields.
 * sendCode reserves the shared resend cooldown and asks the backend for an e-mail code. submit
 * checks the code with signIn and saves a checkpoint (a lowercase UUID operation ID and a 64-digit
 * hex status token) to the credential store, and only then calls beginDeletion. A confirmed answer
 * goes to finishConfirmed, a 400, 403 or 404 removes the checkpoint, and any other outcome is
 * settled by resolveSubmission asking deletionStatus. restore reloads a checkpoint left by an
 * earlier run and resolves it the same way, while busy_ keeps these operations from overlapping
 * and every field change goes through assign.
 */
#include "Corvale/account/AccountDeletionModel.h"

#include "Corvale/account/BackendLoginInput.h"
#include "Corvale/backend/BackendKeychainStore.h"
#include "Corvale/base/Diagnostics.h"
#include "Platform/Uuid.h"

#include <QStringList>

#include <algorithm>

namespace Corvale {

namespace {

// Shown after a confirmed submission, both from submit and from resolveSubmission.
const QString submittedMessage = QStringLiteral("注销申请已提交，完成后会邮件通知。");
// Shown when signIn, the checkpoint check or the keychain save fails, so no request has left, and
// when a rejected request's checkpoint could not be removed.
const QString notSubmittedMessage = QStringLiteral("验证失败或无法保存进度，尚未提交注销。");
// Shown when the backend's answer about a sent request is missing or its checkpoint could not be
// removed; pending_ keeps the checkpoint, so a later restore or retry can settle it.
const QString unconfirmedMessage = QStringLiteral("暂时无法确认是否提交成功，请联网后重试。");
const QString sendFailedMessage = QStringLiteral("暂时无法发送验证码，请稍后重试。");

QString lowerCaseUuid()
{
    // Lowercase so that, once its hyphens are removed, the text passes isLowerHex in parts.
    return QString::fromStdString(Platform::Uuid::random().uuidString()).toLower();
}

bool isLowerHex(const QString& text)
{
    // Only 0-9 and a-f pass; uppercase hex digits fail.
    return std::all_of(
        text.begin(), text.end(), [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); });
}

// The backend refused the request and holds no deletion.
bool isRejection(const std::exception_ptr& failure)
{
    try {
        // Rethrowing is how the type behind the exception_ptr is inspected.
        std::rethrow_exception(failure);
    } catch (const BackendClientError& error) {
        const int status = error.status();
        // Only an HTTP 400, 403 or 404 counts; a 500, a network error or any other exception is
        // not a rejection, and submit then asks for the status instead.
        return error.kind() == BackendClientError::Kind::http && (status == 400 || status == 403 || status == 404);
    } catch (...) {
        return false;
    }
}

std::optional<int> retryAfterSeconds(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const BackendClientError& error) {
        // Errors of any other kind, and any non-backend exception, carry no wait.
        return error.kind() == BackendClientError::Kind::http ? error.retryAfterSeconds() : std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

// Compared exactly in canSubmit, with no trimming.
const QString AccountDeletionModel::confirmationPhrase = QStringLiteral("注销账号");

// The keychain store exists only with a client, because it is scoped to the client's environment;
// a null client leaves store_ null, and submit and restore return at once.
AccountDeletionModel::AccountDeletionModel(std::unique_ptr<BackendClient> client,
    std::shared_ptr<Platform::keychain::SecretStore> keychain, Corvale::BackendAccount& account,
    const Platform::Clock& clock, VerificationCodeCooldown& cooldown, Platform::qt::Executor& executor, QObject* parent)
    : QObject(parent)
    , client_(std::move(client))
    , store_(client_ ? std::make_shared<BackendKeychainStore>(
                 executor, client_->environment(), BackendKeychainStore::accountDeletionPurpose, std::move(keychain))
                     : nullptr)
    , account_(account)
    , clock_(clock)
    , cooldown_(cooldown)
{
    if (client_) {
        // Hands the account model to the client for reporting closed accounts.
        client_->reportClosedAccountsTo(&account_);
    }
}

// Here store_ may be set without a client: restore still loads the checkpoint, and
// resolveSubmission then reports it as unconfirmed.
AccountDeletionModel::AccountDeletionModel(std::unique_ptr<BackendClient> client,
    std::shared_ptr<BackendCredentialStore> store, Corvale::BackendAccount& account, const Platform::Clock& clock,
    VerificationCodeCooldown& cooldown, QObject* parent)
    : QObject(parent)
    , client_(std::move(client))
    , store_(std::move(store))
    , account_(account)
    , clock_(clock)
    , cooldown_(cooldown)
{
    if (client_) {
        client_->reportClosedAccountsTo(&account_);
    }
}

AccountDeletionModel::TimePoint AccountDeletionModel::sendAfter(const QString& email) const
{
    // The deadline is looked up by address and by the client's scope, so the sign-in form and this
    // sheet share one countdown.
    return cooldown_.deadline(email, cooldownScope());
}

ResendButton AccountDeletionModel::sendCodeButton(const QString& email) const
{
    // The remaining time runs from the shared deadline to now; the busy flag also feeds the
    // button's state.
    return ResendButton::of(ResendButton::remaining(sendAfter(email), clock_.now()), busy_, false);
}

bool AccountDeletionModel::canSubmit(const QString& code, const QString& confirmation) const
{
    return !busy_ && confirmation == confirmationPhrase && BackendLoginInput::verificationCode(code);
}

QString AccountDeletionModel::cooldownScope() const
{
    return VerificationCodeCooldown::scope(client_.get());
}

bool AccountDeletionModel::onStaging() const
{
    // Passed to clearClosedAccount so the account model clears the right environment's data.
    return client_ && client_->environment().kind() == BackendEnvironment::Kind::staging;
}

void AccountDeletionModel::prepareConfirmation()
{
    // Leaves a running operation's sentence in place until it ends.
    if (busy_) {
        return;
    }
    assign(message_, QString());
    // Clearing status_ matters because closesAfterSubmit reads a non-empty status as a finished
    // submission.
    assign(status_, QString());
    assign(hasError_, false);
}

void AccountDeletionModel::begin()
{
    // status_ is not cleared here, so an earlier run's status stays until prepareConfirmation.
    assign(busy_, true);
    assign(message_, QString());
    assign(hasError_, false);
}

void AccountDeletionModel::fail(const QString& sentence)
{
    assign(hasError_, true);
    assign(message_, sentence);
}

BackendCredential AccountDeletionModel::newCheckpoint(const QString& userID)
{
    // Two UUIDs of 36 characters each lose 4 hyphens apiece: 32 + 32 = 64 hex digits, the length
    // parts demands.
    QString statusToken = lowerCaseUuid() + lowerCaseUuid();
    statusToken.remove(u'-');
    // Stored as "<operation UUID>:<64 hex digits>" under the user ID.
    return { userID, lowerCaseUuid() + ":" + statusToken };
}

AccountDeletionModel::Parts AccountDeletionModel::parts(const BackendCredential& checkpoint)
{
    // KeepEmptyParts makes "a::b" three pieces and a trailing ":" an empty second piece, so both
    // forms are rejected.
    const QStringList pieces = checkpoint.token.split(u':', Qt::KeepEmptyParts);
    constexpr qsizetype statusTokenLength = 64;
    if (pieces.size() != 2 || !Platform::Uuid::fromString(pieces[0].toStdString())
        || pieces[1].size() != statusTokenLength || !isLowerHex(pieces[1])) {
        // Thrown as invalidResponse so the callers' catch-all blocks treat a malformed checkpoint
        // like any other failed step.
        throw BackendClientError(BackendClientError::Kind::invalidResponse);
    }
    return { pieces[0], pieces[1] };
}

QCoro::Task<> AccountDeletionModel::sendCode(QString email)
{
    // A send attempted before the deadline does nothing, not even a message.
    if (busy_ || !client_ || clock_.now() < sendAfter(email)) {
        co_return;
    }
    begin();
    const QString scope = cooldownScope();
    // Reserved before the request so a second press during a slow send already finds the deadline
    // set.
    cooldown_.reserve(email, scope, clock_.now() + VerificationCodeCooldown::resendInterval, clock_.now());
    std::exception_ptr failure;
    try {
        co_await client_->requestCode(email);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // A successful send restarts the interval from the moment the send returned.
        cooldown_.reserve(email, scope, clock_.now() + VerificationCodeCooldown::resendInterval, clock_.now());
        assign(message_, QStringLiteral("验证码已发送。"));
    } else {
        // A reservation only moves a deadline later: a shorter wait keeps
        // the 60 seconds reserved before the send.
        if (const auto seconds = retryAfterSeconds(failure)) {
            // For example, a Retry-After of 120 moves the deadline to now + 120 s.
            cooldown_.reserve(email, scope, clock_.now() + std::chrono::seconds(*seconds), clock_.now());
        }
        fail(sendFailedMessage);
    }
    assign(busy_, false);
}

QCoro::Task<> AccountDeletionModel::submit(QString userID, QString email, QString code, QString confirmation)
{
    // Parsed before the guard; canSubmit only passes when this parse succeeds, so *value below is
    // always set.
    const std::optional<QString> value = BackendLoginInput::verificationCode(code);
    if (!canSubmit(code, confirmation) || !client_ || !store_) {
        co_return;
    }
    // A checkpoint of the same user is reused below instead.
    if (pending_ && pending_->userID != userID) {
        // Only one checkpoint fits the keychain item; say why nothing happens.
        Diagnostics::record(QStringLiteral("account_closure_other_account_pending"));
        fail(QStringLiteral("另一个账号的注销仍在处理中，请稍后再试。"));
        co_return;
    }
    begin();

    std::optional<BackendCredential> checkpoint;
    std::optional<Parts> sent;
    try {
        // The code is checked together with the user ID, so a code for another account fails here
        // before any checkpoint is written.
        co_await client_->signIn(email, *value, userID);
        // A retry by the same user sends the same operation again.
        BackendCredential chosen = pending_ ? *pending_ : newCheckpoint(userID);
        // Parsed before saving, so a malformed reused checkpoint fails this step instead of being
        // sent.
        sent = parts(chosen);
        co_await store_->save(chosen);
        checkpoint = std::move(chosen);
    } catch (...) {
        // Any failure, signIn's included, leaves no checkpoint and nothing is sent.
        checkpoint.reset();
    }
    if (!checkpoint) {
        fail(notSubmittedMessage);
        assign(busy_, false);
        co_return;
    }
    // pending_ changes only after the save succeeded, so it matches the keychain.
    assign(pending_, checkpoint);

    // The checkpoint is in the keychain before the request leaves.
    std::optional<BackendDeletionStatus> answer;
    std::exception_ptr failure;
    try {
        answer = co_await client_->beginDeletion(sent->operationID, sent->statusToken);
    } catch (...) {
        failure = std::current_exception();
    }

    bool resolve = false;
    // The answer must name the operation that was sent and report "processing"; any other answer
    // is settled by asking for the status.
    if (answer && answer->operationID == sent->operationID && answer->status == QStringLiteral("processing")) {
        assign(message_, submittedMessage);
        // A checkpoint that could not be removed is tried again through resolveSubmission.
        resolve = !co_await finishConfirmed(*checkpoint, answer->status);
    } else if (failure && isRejection(failure)) {
        bool removed = true;
        try {
            // A rejection lets the checkpoint go without a local clean-up, since the backend holds
            // no deletion.
            co_await store_->remove(*checkpoint);
        } catch (...) {
            removed = false;
        }
        if (removed) {
            assign(pending_, std::optional<BackendCredential>());
            fail(QStringLiteral("注销未提交，请重新验证后再试。"));
        } else {
            // The checkpoint stays pending, so a later submit by the same user reuses its
            // operation ID.
            fail(notSubmittedMessage);
        }
    } else {
        // Network errors, other HTTP statuses and mismatched answers leave it unknown whether the
        // backend holds the request.
        resolve = true;
    }
    if (resolve) {
        co_await resolveSubmission(*checkpoint);
    }
    assign(busy_, false);
}

QCoro::Task<bool> AccountDeletionModel::finishConfirmed(BackendCredential checkpoint, QString reportedStatus)
{
    // A non-empty status is what closesAfterSubmit reads to close the sheet.
    assign(status_, reportedStatus);
    // The clean-up runs before the checkpoint goes: an interruption between
    // the two only repeats the clean-up later.
    co_await account_.clearClosedAccount(checkpoint.userID, onStaging());
    bool removed = true;
    try {
        // A failed removal keeps pending_, so a later restore resolves the checkpoint again.
        co_await store_->remove(checkpoint);
    } catch (...) {
        removed = false;
    }
    if (removed) {
        assign(pending_, std::optional<BackendCredential>());
    }
    co_return removed;
}

QCoro::Task<> AccountDeletionModel::resolveSubmission(BackendCredential checkpoint)
{
    std::optional<BackendDeletionStatus> answer;
    try {
        // A malformed stored checkpoint throws here and ends as unconfirmed, with the checkpoint
        // kept.
        const Parts asked = parts(checkpoint);
        if (client_) {
            // Without a client the answer stays empty.
            answer = co_await client_->deletionStatus(asked.operationID, asked.statusToken);
        }
    } catch (...) {
        answer.reset();
    }
    if (!answer) {
        fail(unconfirmedMessage);
        co_return;
    }
    // Whatever status string the backend returns is recorded in status_ and finishes the
    // checkpoint.
    if (co_await finishConfirmed(checkpoint, answer->status)) {
        assign(message_, submittedMessage);
    } else {
        fail(unconfirmedMessage);
    }
}

QCoro::Task<> AccountDeletionModel::restore()
{
    if (busy_ || !store_) {
        co_return;
    }
    // Busy from before the keychain read: a submit in that window would
    // otherwise overwrite the checkpoint of a deletion already sent.
    assign(busy_, true);
    // An empty outer value means the read failed; an empty inner value means no checkpoint is
    // stored.
    std::optional<std::optional<BackendCredential>> loaded;
    try {
        loaded = co_await store_->load();
    } catch (...) {
        loaded.reset();
    }
    // An unreadable checkpoint leaves pending_ as it was and shows no sentence; only a diagnostic
    // is recorded.
    if (!loaded) {
        Diagnostics::record(QStringLiteral("account_closure_checkpoint_unreadable"));
    } else {
        // An empty inner value clears pending_.
        assign(pending_, *loaded);
        if (pending_) {
            // Clears any earlier sentence so that resolveSubmission's outcome is the only one
            // shown.
            assign(message_, QString());
            assign(hasError_, false);
            co_await resolveSubmission(*pending_);
        }
    }
    assign(busy_, false);
}

} // namespace Corvale
