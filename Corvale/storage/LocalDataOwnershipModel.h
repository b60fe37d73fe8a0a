#pragma once

#include "Corvale/base/BackendAccount.h"
#include "Corvale/coaching/CoachingPolicyStore.h"
#include "Corvale/coaching/ProgressFocusStore.h"
#include "Corvale/storage/LocalDataAccessStatus.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace Platform::qt {
class Executor;
}

namespace Corvale {

class SecureSessionStore;

// Whether the signed-in account may see and change this computer's local
// data (sessions, reviews, the sync state), published for the main window's
// ownership gate, and the check made before every use of that data.
//
// Every operation takes the account model to ask. Failures never escape and
// never delete anything: they become `status` and `message`. GUI thread
// only.
//
// Reading and writing the owner file takes a keychain lookup (which may
// retry for seconds) and a decryption, so a model made with the storage
// executor does that work there and publishes the outcome on the GUI thread;
// the account is read when the call is made. Outcomes are published in the
// order the calls were made. A model made without an executor (tests, tools)
// does the work on the calling thread.
class LocalDataOwnershipModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(Corvale::LocalDataAccessStatus status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY messageChanged)

public:
    static const QString unreadableOwnerMessage;
    static const QString notConfiguredMessage;
    static const QString claimFailedMessage;

    // Where a version without owner records kept the user's feedback and
    // chosen focus: either one there counts as data from before ownership.
    struct LegacyPreferences {
        CoachingPolicyStore coachingPolicy;
        ProgressFocusStore progressFocus;
    };

    // An independent model over the owner file of `store`: unavailable, no
    // message. Without `storage` the owner file is read and written on the
    // calling thread. `store` must outlive the model.
    LocalDataOwnershipModel(const SecureSessionStore& store, LegacyPreferences preferences, QObject* parent = nullptr);
    // The same, with the file work on `storage`, which must outlive the
    // model's calls (their tasks fail quietly once it is shut down). The
    // owner record is read there at once.
    LocalDataOwnershipModel(const SecureSessionStore& store, LegacyPreferences preferences,
        Platform::qt::Executor& storage, QObject* parent = nullptr);

    LocalDataAccessStatus status() const noexcept { return status_; }
    void setStatus(LocalDataAccessStatus status);

    // A Chinese explanation for the gate; empty when there is nothing to say.
    const QString& message() const noexcept { return message_; }
    void setMessage(const QString& message);

    // Decides afresh from the owner file and the account. On a fresh computer
    // (no owner, no data from before ownership) the signed-in account becomes
    // the owner without being asked. The task ends once the decision is
    // published; nobody need await it, and it never throws.
    QCoro::Task<> refresh(const BackendAccount& account);

    // The user's confirmation on the gate: while the status is needsClaim,
    // records the signed-in account as owner and decides afresh. Does nothing
    // in any other status or while nobody is signed in. Ends, never
    // throwing, once the outcome is published.
    QCoro::Task<> claim(const BackendAccount& account);

    // Whether local data may be used right now. Answers from the owner
    // record this model last read or wrote, never claims, and leaves
    // `status` and `message` alone; every failure answers false. While the
    // model knows no record (none read yet, or the last read failed) it
    // answers false and has the file read on the storage executor, then
    // emits ownerChanged(); without an executor it reads the file itself.
    bool canAccess(const BackendAccount& account) const;

    // For whoever changed the owner file other than through this model (an
    // account switch, a closed account's wipe): the owner it now records,
    // none when it was removed. refresh() reads it afresh as well. Emits
    // ownerChanged().
    void ownerRecordChanged(std::optional<QString> owner);

Q_SIGNALS:
    void statusChanged();
    void messageChanged();
    // What canAccess() answers may have changed without `status` changing:
    // the owner record was replaced through ownerRecordChanged().
    void ownerChanged();

private:
    struct Decision {
        LocalDataAccessStatus status = LocalDataAccessStatus::unavailable;
        QString message {};
    };
    // What a decision reads of the account model, taken on the GUI thread.
    struct AccountFacts {
        bool configured = false;
        bool signedIn = false;
        bool hasAccountID = false;
        std::optional<QString> identity;
    };
    // A decision and the owner record it read or wrote; no record when
    // reading or writing it failed.
    struct Outcome {
        Decision decision;
        std::optional<std::optional<QString>> ownerRecord;
    };
    using FileWork = std::function<Outcome()>;

    static AccountFacts factsOf(const BackendAccount& account);
    // The file work; runs on the storage executor.
    static Outcome decide(
        const SecureSessionStore& store, const AccountFacts& account, const LegacyPreferences& preferences);
    static Outcome decideUnconfigured(const std::optional<QString>& owner);
    static Outcome decideOwned(const AccountFacts& account, const QString& owner);
    static Outcome decideUnowned(
        const SecureSessionStore& store, const AccountFacts& account, const LegacyPreferences& preferences);
    static Outcome claimThenDecide(
        const SecureSessionStore& store, const AccountFacts& account, const LegacyPreferences& preferences);

    static QCoro::Task<> run(QPointer<LocalDataOwnershipModel> self, FileWork work);
    // The owner record as far as known; none while unknown.
    std::optional<std::optional<QString>> knownOwnerRecord() const;
    static QCoro::Task<> learnOwnerRecord(QPointer<LocalDataOwnershipModel> self);
    void publish(const Outcome& outcome, int ownerRecordChangesBefore);
    void apply(const Decision& decision);

    const SecureSessionStore& store_;
    LegacyPreferences legacyPreferences_;
    Platform::qt::Executor* storage_ = nullptr;
    LocalDataAccessStatus status_ = LocalDataAccessStatus::unavailable;
    QString message_;
    // What the owner file held when this model last read or wrote it: every
    // check before a use of the data asks, and a read takes a keychain lookup
    // and a decryption. Failed reads are not kept, so a keychain that was
    // locked for a moment is asked again.
    mutable std::optional<std::optional<QString>> ownerRecord_;
    // A read for canAccess() is under way.
    mutable bool learningOwnerRecord_ = false;
    // Counts ownerRecordChanged() calls: a decision read before the latest
    // one must not bring back the record it replaced.
    int ownerRecordChanges_ = 0;
};

} // namespace Corvale
