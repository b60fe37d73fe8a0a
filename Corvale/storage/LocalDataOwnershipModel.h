#pragma once

#include "Corvale/base/BackendAccountModel.h"
#include "Corvale/storage/LocalDataAccessStatus.h"

#include <QObject>
#include <QString>

#include <optional>

namespace Corvale {

// Whether the signed-in account may see and change this computer's local
// data (sessions, reviews, the sync state), published for the main window's
// ownership gate, and the check made before every use of that data.
//
// Every operation takes the account model to ask, by default the installed
// process-wide one; none installed (or null) counts as a model without a
// backend client, so the data is usable exactly while nobody owns it.
// Failures never escape and never delete anything: they become `status` and
// `message`. GUI thread only.
class LocalDataOwnershipModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(Corvale::LocalDataAccessStatus status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY messageChanged)

public:
    static const QString unreadableOwnerMessage;
    static const QString notConfiguredMessage;
    static const QString claimFailedMessage;

    // An independent model: unavailable, no message.
    explicit LocalDataOwnershipModel(QObject* parent = nullptr);

    // The process-wide model the application installed, or null. The
    // application keeps ownership; the model must outlive its installation.
    static LocalDataOwnershipModel* shared();
    // Installs `model` as the process-wide one; null uninstalls. GUI thread.
    static void setShared(LocalDataOwnershipModel* model);

    LocalDataAccessStatus status() const noexcept { return status_; }
    void setStatus(LocalDataAccessStatus status);

    // A Chinese explanation for the gate; empty when there is nothing to say.
    const QString& message() const noexcept { return message_; }
    void setMessage(const QString& message);

    // Decides afresh from the owner file and the account. On a fresh computer
    // (no owner, no data from before ownership) the signed-in account becomes
    // the owner without being asked.
    void refresh(const BackendAccountModel* account = BackendAccountModel::shared());

    // The user's confirmation on the gate: while the status is needsClaim,
    // records the signed-in account as owner and decides afresh. Does nothing
    // in any other status or while nobody is signed in.
    void claim(const BackendAccountModel* account = BackendAccountModel::shared());

    // Whether local data may be used right now. Answers from the owner
    // record this model last read or wrote (reading the owner file only when
    // it holds none, or the last read failed), never claims, and leaves
    // `status` and `message` alone; every failure answers false.
    bool canAccess(const BackendAccountModel* account = BackendAccountModel::shared()) const;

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
        LocalDataAccessStatus status;
        QString message;
    };

    static const BackendAccountModel& resolved(const BackendAccountModel* account);
    Decision decide(const BackendAccountModel& account);
    static Decision decideUnconfigured(const std::optional<QString>& owner);
    Decision decideUnowned(const BackendAccountModel& account);
    void apply(const Decision& decision);
    // The owner file as this model knows it; reads it when it knows nothing.
    // Throws what reading the file throws, and then knows nothing still.
    const std::optional<QString>& ownerRecord() const;
    std::optional<QString> readOwnerRecord() const;

    LocalDataAccessStatus status_ = LocalDataAccessStatus::unavailable;
    QString message_;
    // What the owner file held when this model last read or wrote it: every
    // check before a use of the data asks, and a read takes a keychain lookup
    // and a decryption on the GUI thread. Failed reads are not kept, so a
    // keychain that was locked for a moment is asked again.
    mutable std::optional<std::optional<QString>> ownerRecord_;
};

} // namespace Corvale
