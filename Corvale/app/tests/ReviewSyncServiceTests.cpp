/*
 * Checks that AppServices, built over an empty in-memory keychain and a temporary data home,
 * reports review sync as off for a user who never turned it on.
 */
#include "Corvale/app/AppServices.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"
#include "Platform/keychain/InMemorySecretStore.h"

#include <gtest/gtest.h>

namespace Corvale {
namespace reviewSyncServiceTests {

TEST(AppServicesReviewSync, SyncIsOffUntilTheUserTurnsItOn)
{
    TemporaryDataHomeFixture home;
    AppServices services(std::make_shared<Platform::keychain::InMemorySecretStore>());
    EXPECT_FALSE(services.reviewSync().enabled("user_1")) << "sync is off until the user turns it on";
}

} // namespace reviewSyncServiceTests
} // namespace Corvale
