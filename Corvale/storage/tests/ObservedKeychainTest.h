#pragma once

#include "Corvale/storage/SecureSessionStore.h"
#include "Corvale/storage/tests/ObservedSecretStore.h"
#include "Corvale/testing/InstalledKeychain.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"
#include "Platform/Clock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

namespace Corvale::testing_support {

// The sealed store over a scratch data home and an observed keychain (also
// installed as the test's keychain, put back after the test), with local
// time on a manual clock (in UTC, removing files when asked to).
class ObservedKeychainTest : public ::testing::Test {
protected:
    explicit ObservedKeychainTest(Platform::Clock::TimePoint start)
        : clock(std::make_shared<Platform::ManualClock>(start))
    {
    }

    void SetUp() override { previousKeychain = Corvale::testing::InstalledKeychain::install(keychain); }

    void TearDown() override { Corvale::testing::InstalledKeychain::install(previousKeychain); }

    TemporaryDataHomeFixture home;
    std::shared_ptr<ObservedSecretStore> keychain = std::make_shared<ObservedSecretStore>();
    std::shared_ptr<Platform::keychain::SecretStore> previousKeychain;
    std::shared_ptr<Platform::ManualClock> clock;
    SecureSessionStore secureStore { keychain,
        SecureSessionStore::LocalTime {
            clock, "UTC", [](const std::filesystem::path& path) { std::filesystem::remove(path); } } };
};

} // namespace Corvale::testing_support
