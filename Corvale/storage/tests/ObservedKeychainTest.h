#pragma once

#include "Corvale/storage/SecureSessionStore.h"
#include "Corvale/storage/tests/ObservedSecretStore.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"
#include "Platform/Clock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

namespace Corvale::testing_support {

// The sealed store over a scratch data home, with an observed keychain
// installed as the shared one and local time on a manual clock (in UTC,
// removing files when asked to), all put back after the test.
class ObservedKeychainTest : public ::testing::Test {
protected:
    explicit ObservedKeychainTest(Platform::Clock::TimePoint start)
        : clock(std::make_shared<Platform::ManualClock>(start))
    {
    }

    void SetUp() override
    {
        previousKeychain = Platform::keychain::SecretStore::setShared(keychain);
        SecureSessionStore::setLocalTime(SecureSessionStore::LocalTime { clock, "UTC",
            [](const std::filesystem::path& path) { std::filesystem::remove(path); } });
    }

    void TearDown() override
    {
        SecureSessionStore::setLocalTime(std::nullopt);
        Platform::keychain::SecretStore::setShared(previousKeychain);
    }

    TemporaryDataHomeFixture home;
    std::shared_ptr<ObservedSecretStore> keychain = std::make_shared<ObservedSecretStore>();
    std::shared_ptr<Platform::keychain::SecretStore> previousKeychain;
    std::shared_ptr<Platform::ManualClock> clock;
};

} // namespace Corvale::testing_support
