#include "Corvale/app/AppServices.h"
#include "Corvale/base/Diagnostics.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"
#include "Platform/keychain/InMemorySecretStore.h"

#include <gtest/gtest.h>

namespace Corvale {
namespace {

// The process-wide instances exist exactly while the composition root does,
// and are the ones it owns.
TEST(AppServices, InstallsTheProcessWideInstancesForItsLifetime)
{
    TemporaryDataHomeFixture home;
    auto secrets = std::make_shared<Platform::keychain::InMemorySecretStore>();
    const auto previousSecrets = Platform::keychain::SecretStore::setShared(nullptr);
    {
        AppServices services(secrets);
        EXPECT_EQ(Platform::keychain::SecretStore::shared(), secrets);
        EXPECT_EQ(LocalDataOwnershipModel::shared(), &services.localDataOwnership());
        EXPECT_EQ(VerificationCodeCooldown::shared(), &services.verificationCodeCooldown());
        EXPECT_EQ(BackendAccountModel::shared(), &services.accountModel());
        EXPECT_FALSE(services.backendReview().configured()) << "no backend is configured here";
        EXPECT_NO_THROW(Diagnostics::report());
    }
    EXPECT_THROW(Platform::keychain::SecretStore::shared(), Platform::keychain::KeychainError);
    EXPECT_EQ(LocalDataOwnershipModel::shared(), nullptr);
    EXPECT_EQ(VerificationCodeCooldown::shared(), nullptr);
    EXPECT_EQ(BackendAccountModel::shared(), nullptr);
    EXPECT_THROW(Diagnostics::report(), std::logic_error);
    Platform::keychain::SecretStore::setShared(previousSecrets);
}

} // namespace
} // namespace Corvale
