#include "Corvale/app/AppServices.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"
#include "Platform/keychain/InMemorySecretStore.h"

#include <gtest/gtest.h>

namespace Corvale {
namespace reviewSyncServiceTests {

TEST(AppServicesReviewSync, InstallsTheOneReviewSyncModelForItsLifetime)
{
    TemporaryDataHomeFixture home;
    auto secrets = std::make_shared<Platform::keychain::InMemorySecretStore>();
    const auto previousSecrets = Platform::keychain::SecretStore::setShared(nullptr);
    {
        AppServices services(secrets);
        EXPECT_EQ(ReviewSyncModel::shared(), &services.reviewSync());
        EXPECT_FALSE(services.reviewSync().enabled("user_1")) << "sync is off until the user turns it on";
    }
    EXPECT_EQ(ReviewSyncModel::shared(), nullptr);
    Platform::keychain::SecretStore::setShared(previousSecrets);
}

} // namespace reviewSyncServiceTests
} // namespace Corvale
