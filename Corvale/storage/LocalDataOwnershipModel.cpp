/*
 * Decides and publishes whether an account may use this computer's local data. refresh() and
 * claim() copy the account's facts on the GUI thread, run the static decide path on the storage
 * executor or inline, and hand the Outcome to publish(), which caches the owner record and lets
 * apply() set status and message. canAccess() answers at once from that cache, and
 * learnOwnerRecord() fills it in the background while it is unknown. ownerRecordChanges_ counts
 * outside changes so that a read begun before one never restores the record it replaced.
 */
#include "Corvale/storage/LocalDataOwnershipModel.h"

#include "Corvale/storage/SecureSessionStore.h"
#include "Platform/qt/RunOffThread.h"

#include <exception>

namespace Corvale {

const QString LocalDataOwnershipModel::unreadableOwnerMessage
    = QStringLiteral("无法确认本机资料属于哪个账号。资料未被删除，请稍后重试。");
const QString LocalDataOwnershipModel::notConfiguredMessage
    = QStringLiteral("账号服务尚未配置，无法确认这台电脑上已有资料的归属。");
const QString LocalDataOwnershipModel::claimFailedMessage = QStringLiteral("归属确认未完成。本机资料仍保留，请重试。");

LocalDataOwnershipModel::LocalDataOwnershipModel(
    const SecureSessionStore& store, LegacyPreferences preferences, QObject* parent)
    : QObject(parent)
    , store_(store)
    , legacyPreferences_(std::move(preferences))
{
}

// The owner record is asked for at once, so that the checks made as the
// application starts find it known rather than answering no.
LocalDataOwnershipModel::LocalDataOwnershipModel(
    const SecureSessionStore& store, LegacyPreferences preferences, Platform::qt::Executor& storage, QObject* parent)
    : QObject(parent)
    , store_(store)
    , legacyPreferences_(std::move(preferences))
    , storage_(&storage)
{
    // storage_ is already set here, so this schedules the read on the executor instead of reading
    // on this thread; the result is discarded.
    knownOwnerRecord();
}

void LocalDataOwnershipModel::setStatus(LocalDataAccessStatus status)
{
    // Skipping equal values keeps statusChanged from firing when a fresh decision repeats the
    // current one.
    if (status_ == status) {
        return;
    }
    status_ = status;
    Q_EMIT statusChanged();
}

void LocalDataOwnershipModel::setMessage(const QString& message)
{
    if (message_ == message) {
        return;
    }
    message_ = message;
    Q_EMIT messageChanged();
}

QCoro::Task<> LocalDataOwnershipModel::refresh(const BackendAccount& account)
{
    // The account is read now, by value, into AccountFacts; the work holds only a pointer to the
    // store and copies, so it can run on the storage executor without touching the account model.
    return run(QPointer(this), [store = &store_, facts = factsOf(account), preferences = legacyPreferences_] {
        return decide(*store, facts, preferences);
    });
}

QCoro::Task<> LocalDataOwnershipModel::claim(const BackendAccount& account)
{
    // claimThenDecide dereferences the identity, so it must exist; the early return is an already
    // finished task, so callers may await either way.
    if (status_ != LocalDataAccessStatus::needsClaim || !account.signedIn() || !account.localOwnerIdentity()) {
        return []() -> QCoro::Task<> { co_return; }();
    }
    return run(QPointer(this), [store = &store_, facts = factsOf(account), preferences = legacyPreferences_] {
        return claimThenDecide(*store, facts, preferences);
    });
}

void LocalDataOwnershipModel::ownerRecordChanged(std::optional<QString> owner)
{
    // Bumping the counter marks every decision or background read already under way as stale, so
    // neither overwrites this record with what it read earlier.
    ++ownerRecordChanges_;
    ownerRecord_ = std::move(owner);
    Q_EMIT ownerChanged();
}

bool LocalDataOwnershipModel::canAccess(const BackendAccount& account) const
{
    if (!account.canEnterMainUI()) {
        return false;
    }
    const auto identity = account.localOwnerIdentity();
    // A configured backend with no identity leaves nothing to compare against the owner.
    if (account.configured() && !identity) {
        return false;
    }
    // An empty outer optional means not known yet (a read may just have been scheduled): answer no
    // rather than wait.
    const auto owner = knownOwnerRecord();
    if (!owner) {
        return false;
    }
    // Without a backend, only data nobody owns opens: an empty inner optional means the file
    // records no owner.
    if (!account.configured()) {
        return !*owner;
    }
    // Example: identity "u1" and record "u1" gives true; record "u2" or no owner gives false, and
    // an unowned computer stays closed until refresh() claims it.
    return *owner && **owner == *identity;
}

std::optional<std::optional<QString>> LocalDataOwnershipModel::knownOwnerRecord() const
{
    // A known "no owner" (engaged outer, empty inner) is returned as well and is not read again.
    if (ownerRecord_) {
        return ownerRecord_;
    }
    if (!storage_) {
        // A throw leaves ownerRecord_ unknown, so the next check reads again.
        try {
            ownerRecord_ = store_.localOwnerAccountID();
        } catch (const std::exception&) {
        }
        return ownerRecord_;
    }
    // At most one background read at a time; checks made while it runs all answer unknown.
    if (!learningOwnerRecord_) {
        learningOwnerRecord_ = true;
        // Runs detached; it never throws.
        learnOwnerRecord(QPointer(const_cast<LocalDataOwnershipModel*>(this)));
    }
    return std::nullopt;
}

QCoro::Task<> LocalDataOwnershipModel::learnOwnerRecord(QPointer<LocalDataOwnershipModel> self)
{
    // Snapshot taken before the read: an ownerRecordChanged() call during it makes the result
    // stale.
    const int changesBefore = self->ownerRecordChanges_;
    std::optional<QString> owner;
    bool read = false;
    try {
        owner = co_await Platform::qt::runOffThread(
            *self->storage_, [store = &self->store_] { return store->localOwnerAccountID(); });
        read = true;
    } catch (...) {
        // Unknown still: the next check asks again.
    }
    // The model may have been destroyed while the read ran off thread; the QPointer is then null.
    if (!self) {
        co_return;
    }
    // Cleared whatever the result, so a later unknown check may schedule another read.
    self->learningOwnerRecord_ = false;
    // A failed read, a record already published meanwhile by a decision, or an outside change all
    // keep the current record.
    if (!read || self->ownerRecord_ || changesBefore != self->ownerRecordChanges_) {
        co_return;
    }
    self->ownerRecord_ = std::move(owner);
    Q_EMIT self->ownerChanged();
}

QCoro::Task<> LocalDataOwnershipModel::run(QPointer<LocalDataOwnershipModel> self, FileWork work)
{
    const int changesBefore = self->ownerRecordChanges_;
    Platform::qt::Executor* storage = self->storage_;
    Outcome outcome;
    if (!storage) {
        // Inline work cannot throw a std::exception out: decide and its helpers turn each such
        // failure into an Outcome.
        outcome = work();
    } else {
        try {
            outcome = co_await Platform::qt::runOffThread(*storage, std::move(work));
        } catch (...) {
            // Only a storage executor that was shut down refuses: the
            // application is quitting and nobody reads the decision.
            co_return;
        }
    }
    // The model may have gone while the work ran off thread; the outcome is then dropped.
    if (self) {
        self->publish(outcome, changesBefore);
    }
}

void LocalDataOwnershipModel::publish(const Outcome& outcome, int ownerRecordChangesBefore)
{
    // The record is kept only if no outside change came meanwhile, and a failed read stores none,
    // so canAccess() reads again; the decision applies either way.
    if (ownerRecordChangesBefore == ownerRecordChanges_) {
        ownerRecord_ = outcome.ownerRecord;
    }
    apply(outcome.decision);
}

LocalDataOwnershipModel::AccountFacts LocalDataOwnershipModel::factsOf(const BackendAccount& account)
{
    return { account.configured(), account.signedIn(), account.accountID().has_value(), account.localOwnerIdentity() };
}

LocalDataOwnershipModel::Outcome LocalDataOwnershipModel::decide(
    const SecureSessionStore& store, const AccountFacts& account, const LegacyPreferences& preferences)
{
    std::optional<QString> owner;
    try {
        // Deciding afresh means reading afresh: the file may have changed
        // behind this model's back.
        owner = store.localOwnerAccountID();
    } catch (const std::exception&) {
        // No owner record goes with this outcome, so publish() forgets the cached one.
        return { { LocalDataAccessStatus::unavailable, unreadableOwnerMessage }, std::nullopt };
    }
    // Configuration is checked before ownership: without a backend a recorded owner locks the data
    // whatever the account.
    if (!account.configured) {
        return decideUnconfigured(owner);
    }
    if (!owner) {
        return decideUnowned(store, account, preferences);
    }
    return decideOwned(account, *owner);
}

LocalDataOwnershipModel::Outcome LocalDataOwnershipModel::decideUnconfigured(const std::optional<QString>& owner)
{
    // Data bound to an account must not open to whoever uses the computer
    // once the account service is gone.
    if (owner) {
        return { { LocalDataAccessStatus::unavailable, notConfiguredMessage }, owner };
    }
    // Allowed, and the record "no owner" is cached, so canAccess() answers true without reading.
    return { { LocalDataAccessStatus::allowed, {} }, owner };
}

LocalDataOwnershipModel::Outcome LocalDataOwnershipModel::decideOwned(const AccountFacts& account, const QString& owner)
{
    if (!account.identity) {
        // Owned data with no identity to compare: unavailable, with no message.
        return { { LocalDataAccessStatus::unavailable, {} }, owner };
    }
    // Example: identity "u1" over owner "u1" is allowed; over owner "u2" it is differentAccount.
    const auto status
        = *account.identity == owner ? LocalDataAccessStatus::allowed : LocalDataAccessStatus::differentAccount;
    return { { status, {} }, owner };
}

LocalDataOwnershipModel::Outcome LocalDataOwnershipModel::decideUnowned(
    const SecureSessionStore& store, const AccountFacts& account, const LegacyPreferences& preferences)
{
    const std::optional<QString> noOwner;
    bool hasLegacyData = false;
    try {
        // Legacy data is checked before the identity, so a failing preferences store reports the
        // unreadable message even for an account without one.
        hasLegacyData = store.hasLegacyAccountData(preferences.coachingPolicy, preferences.progressFocus);
    } catch (const std::exception&) {
        return { { LocalDataAccessStatus::unavailable, unreadableOwnerMessage }, noOwner };
    }
    if (!account.identity) {
        return { { LocalDataAccessStatus::unavailable, {} }, noOwner };
    }
    if (hasLegacyData) {
        return { { LocalDataAccessStatus::needsClaim, {} }, noOwner };
    }
    // Nothing here predates ownership, so the first signed-in account takes
    // the computer without a question.
    std::optional<QString> owner;
    // Only a signed-in account is recorded as owner; otherwise the record stays "no owner" and
    // nothing is written.
    if (account.signedIn) {
        try {
            store.claimLocalOwner(*account.identity);
        } catch (const std::exception&) {
            return { { LocalDataAccessStatus::unavailable, unreadableOwnerMessage }, std::nullopt };
        }
        owner = account.identity;
    }
    // Example: signed in with an account id gives allowed and record = identity; an identity
    // without an account id gives unavailable, with the record still written when signed in.
    return { { account.hasAccountID ? LocalDataAccessStatus::allowed : LocalDataAccessStatus::unavailable, {} },
        owner };
}

LocalDataOwnershipModel::Outcome LocalDataOwnershipModel::claimThenDecide(
    const SecureSessionStore& store, const AccountFacts& account, const LegacyPreferences& preferences)
{
    try {
        // The identity exists: claim() refuses to start without one.
        store.claimLocalOwner(*account.identity);
    } catch (const std::exception&) {
        return { { LocalDataAccessStatus::unavailable, claimFailedMessage }, std::nullopt };
    }
    // Deciding again rereads the file just written, so the published record is what the store
    // actually holds.
    return decide(store, account, preferences);
}

// The message is cleared before the status moves, so an observer of the new
// status never reads the previous decision's message.
void LocalDataOwnershipModel::apply(const Decision& decision)
{
    setMessage({});
    setStatus(decision.status);
    setMessage(decision.message);
}

} // namespace Corvale
