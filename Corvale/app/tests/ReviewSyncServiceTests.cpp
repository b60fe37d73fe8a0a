#include "Corvale/app/AppServices.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"
#include "Platform/keychain/InMemorySecretStore.h"

#include <gtest/gtest.h>

namespace Corvale {
namespace reviewSyncServiceTests {

TEST(AppServicesReviewSync, SyncIsOffUntilTheUserTurnsItOn)
{
    TemporaryDataHomeFixture home;
    auto secrets = std::make_shared<Platform::keychain::InMemorySecretStore>();
    const auto previousSecrets = Platform::keychain::SecretStore::setShared(nullptr);
    {
        AppServices services(secrets);
        EXPECT_FALSE(services.reviewSync().enabled("user_1")) << "sync is off until the user turns it on";
    }
    Platform::keychain::SecretStore::setShared(previousSecrets);
}

} // namespace reviewSyncServiceTests
} // namespace Corvale
