#include "Corvale/storage/LocalDataOwnershipModel.h"

#include "Corvale/storage/SecureSessionStore.h"

#include <exception>

namespace Corvale {

const QString LocalDataOwnershipModel::unreadableOwnerMessage
    = QStringLiteral("无法确认本机资料属于哪个账号。资料未被删除，请稍后重试。");
const QString LocalDataOwnershipModel::notConfiguredMessage
    = QStringLiteral("账号服务尚未配置，无法确认这台电脑上已有资料的归属。");
const QString LocalDataOwnershipModel::claimFailedMessage
    = QStringLiteral("归属确认未完成。本机资料仍保留，请重试。");

LocalDataOwnershipModel::LocalDataOwnershipModel(QObject* parent) : QObject(parent) {}

namespace {
LocalDataOwnershipModel* installedModel = nullptr;
} // namespace

LocalDataOwnershipModel* LocalDataOwnershipModel::shared()
{
    return installedModel;
}

void LocalDataOwnershipModel::setShared(LocalDataOwnershipModel* model)
{
    installedModel = model;
}

void LocalDataOwnershipModel::setStatus(LocalDataAccessStatus status)
{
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

void LocalDataOwnershipModel::refresh(const BackendAccountModel* account)
{
    apply(decide(resolved(account)));
}

void LocalDataOwnershipModel::claim(const BackendAccountModel* account)
{
    const BackendAccountModel& model = resolved(account);
    if (status_ != LocalDataAccessStatus::needsClaim || !model.signedIn()) {
        return;
    }
    const auto identity = model.localOwnerIdentity();
    if (!identity) {
        return;
    }
    try {
        SecureSessionStore::claimLocalOwner(*identity);
    } catch (const std::exception&) {
        ownerRecord_.reset();
        apply({ LocalDataAccessStatus::unavailable, claimFailedMessage });
        return;
    }
    refresh(account);
}

void LocalDataOwnershipModel::ownerRecordChanged(std::optional<QString> owner)
{
    ownerRecord_ = std::move(owner);
    Q_EMIT ownerChanged();
}

const std::optional<QString>& LocalDataOwnershipModel::ownerRecord() const
{
    if (!ownerRecord_) {
        ownerRecord_ = readOwnerRecord();
    }
    return *ownerRecord_;
}

std::optional<QString> LocalDataOwnershipModel::readOwnerRecord() const
{
    ownerRecord_.reset();
    return SecureSessionStore::localOwnerAccountID();
}

bool LocalDataOwnershipModel::canAccess(const BackendAccountModel* account) const
{
    const BackendAccountModel& model = resolved(account);
    if (!model.canEnterMainUI()) {
        return false;
    }
    const auto identity = model.localOwnerIdentity();
    if (model.configured() && !identity) {
        return false;
    }
    std::optional<QString> owner;
    try {
        owner = ownerRecord();
    } catch (const std::exception&) {
        return false;
    }
    if (!model.configured()) {
        return !owner;
    }
    return owner && *owner == *identity;
}

const BackendAccountModel& LocalDataOwnershipModel::resolved(const BackendAccountModel* account)
{
    return account ? *account : BackendAccountModel::notInstalled();
}

LocalDataOwnershipModel::Decision LocalDataOwnershipModel::decide(const BackendAccountModel& account)
{
    std::optional<QString> owner;
    try {
        // Deciding afresh means reading afresh: the file may have changed
        // behind this model's back.
        owner = readOwnerRecord();
        ownerRecord_ = owner;
    } catch (const std::exception&) {
        return { LocalDataAccessStatus::unavailable, unreadableOwnerMessage };
    }
    if (!account.configured()) {
        return decideUnconfigured(owner);
    }
    if (!owner) {
        return decideUnowned(account);
    }
    const auto identity = account.localOwnerIdentity();
    if (!identity) {
        return { LocalDataAccessStatus::unavailable, {} };
    }
    return { *identity == *owner ? LocalDataAccessStatus::allowed : LocalDataAccessStatus::differentAccount, {} };
}

LocalDataOwnershipModel::Decision LocalDataOwnershipModel::decideUnconfigured(const std::optional<QString>& owner)
{
    // Data bound to an account must not open to whoever uses the computer
    // once the account service is gone.
    if (owner) {
        return { LocalDataAccessStatus::unavailable, notConfiguredMessage };
    }
    return { LocalDataAccessStatus::allowed, {} };
}

LocalDataOwnershipModel::Decision LocalDataOwnershipModel::decideUnowned(const BackendAccountModel& account)
{
    bool hasLegacyData = false;
    try {
        hasLegacyData = SecureSessionStore::hasLegacyAccountData();
    } catch (const std::exception&) {
        return { LocalDataAccessStatus::unavailable, unreadableOwnerMessage };
    }
    const auto identity = account.localOwnerIdentity();
    if (!identity) {
        return { LocalDataAccessStatus::unavailable, {} };
    }
    if (hasLegacyData) {
        return { LocalDataAccessStatus::needsClaim, {} };
    }
    // Nothing here predates ownership, so the first signed-in account takes
    // the computer without a question.
    if (account.signedIn()) {
        try {
            SecureSessionStore::claimLocalOwner(*identity);
        } catch (const std::exception&) {
            ownerRecord_.reset();
            return { LocalDataAccessStatus::unavailable, unreadableOwnerMessage };
        }
        ownerRecord_ = *identity;
    }
    return { account.accountID() ? LocalDataAccessStatus::allowed : LocalDataAccessStatus::unavailable, {} };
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
