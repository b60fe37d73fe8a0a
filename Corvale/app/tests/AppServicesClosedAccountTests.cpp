#include "Corvale/app/AppServices.h"
#include "Corvale/coordinator/ClosedAccountCleanupList.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"
#include "Platform/keychain/InMemorySecretStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

namespace Corvale {
namespace {

// The account model's closed-account hook reaches the coordinator, and a
// clean-up a crash interrupted is taken up again once the services are up.
TEST(AppServicesClosedAccount, TheHookIsInstalledAndPendingCleanUpsAreRetriedAtStartUp)
{
    TemporaryDataHomeFixture home;
    Platform::Defaults defaults = AppDataScope::defaults();
    // This computer's data has no owner, so the clean-up has nothing to
    // delete and only has to let go of the entry.
    ClosedAccountCleanupList::add(QStringLiteral("production_closed-1"), defaults);
    const auto previousSecrets = Platform::keychain::SecretStore::setShared(nullptr);
    {
        AppServices services(std::make_shared<Platform::keychain::InMemorySecretStore>());
        EXPECT_TRUE(services.accountModel().closedAccountCleanup);

        const QDeadlineTimer deadline(std::chrono::seconds(10));
        while (!ClosedAccountCleanupList::load(defaults).empty() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        }
        EXPECT_TRUE(ClosedAccountCleanupList::load(defaults).empty());
    }
    Platform::keychain::SecretStore::setShared(previousSecrets);
}

} // namespace
} // namespace Corvale
