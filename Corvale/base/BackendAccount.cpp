#include "Corvale/base/BackendAccountModel.h"

#include <atomic>

namespace Corvale {

namespace {

std::atomic<BackendAccountModel*> installedModel { nullptr };

class NotInstalledAccountModel final : public BackendAccountModel {
public:
    bool configured() const override { return true; }
    bool isStaging() const override { return false; }
    bool signedIn() const override { return false; }
    std::optional<QString> accountID() const override { return std::nullopt; }
    std::optional<QString> localOwnerIdentity() const override { return std::nullopt; }
    bool canEnterMainUI() const override { return false; }
    QCoro::Task<> clearClosedAccount(QString, std::optional<bool>) override { co_return; }
};

} // namespace

BackendAccountModel::~BackendAccountModel() = default;

BackendAccountModel* BackendAccountModel::shared()
{
    return installedModel.load();
}

void BackendAccountModel::setShared(BackendAccountModel* model)
{
    installedModel.store(model);
}

const BackendAccountModel& BackendAccountModel::notInstalled()
{
    static const NotInstalledAccountModel model;
    return model;
}

} // namespace Corvale
