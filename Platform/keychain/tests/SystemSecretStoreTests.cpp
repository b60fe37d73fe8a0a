/*
 * Tests how SystemSecretStore chooses between a Secret Service connection and an items.json
 * fallback file, with a fake for each input. The connector refuses a set number of connections,
 * the provider probe has an answer and side effects set by the test, and the sleeper records
 * back-off waits instead of sleeping. Desktop bundles these with a scratch folder and builds
 * stores that record fallback events. The parameterized cases fix the first-use decision, and the
 * later tests show that a decision, once made, holds across stores and processes sharing the
 * folder. The last tests rerun disabled live tests on a private session bus.
 */
#include "Platform/keychain/InMemorySecretStore.h"
#include "Platform/keychain/SystemSecretStore.h"

#include "Platform/keychain/tests/PrivateSessionBus.h"
#include "Platform/testing/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

using namespace Platform;
using namespace Platform::keychain;

namespace {

// Lets a test keep the "Secret Service" items after the system store took
// ownership of its backend object.
class ForwardingStore final : public SecretStore {
public:
    // Shares target with the fake service, so items added through the store stay readable from the
    // test after the system store has destroyed this wrapper.
    explicit ForwardingStore(std::shared_ptr<SecretStore> target)
        : target_(std::move(target))
    {
    }
    std::optional<Bytes> copy(const std::string& s, const std::string& a) override { return target_->copy(s, a); }
    void add(const std::string& s, const std::string& a, std::span<const std::uint8_t> d) override
    {
        target_->add(s, a, d);
    }
    void update(const std::string& s, const std::string& a, std::span<const std::uint8_t> d) override
    {
        target_->update(s, a, d);
    }
    void remove(const std::string& s, const std::string& a) override { target_->remove(s, a); }
    // Forwarded as well, so the test sees the backend's own answer.
    bool mayHideItems() override { return target_->mayHideItems(); }

private:
    std::shared_ptr<SecretStore> target_;
};

// A Secret Service that refuses the first `refusals` connections.
struct FakeSecretService {
    std::shared_ptr<InMemorySecretStore> items = std::make_shared<InMemorySecretStore>();
    int refusals = 0;
    int connections = 0;

    SystemSecretStore::Connector connector()
    {
        return [this]() -> std::unique_ptr<SecretStore> {
            // connections counts every attempt, refused or not. With refusals 2, attempts counted
            // 0 and 1 throw notAvailable and the third connects.
            if (connections++ < refusals) {
                throw KeychainError(KeychainError::Kind::notAvailable, "no answer yet");
            }
            return std::make_unique<ForwardingStore>(items);
        };
    }
};

// A refusal count larger than any number of attempts these tests make, standing for a service that
// never answers.
constexpr int never = 1'000'000;

struct FakeBus {
    SecretServiceProvider provider = SecretServiceProvider::present;
    int questions = 0;
    // Runs while the bus is being asked, to stage what other processes do
    // meanwhile.
    std::function<void()> meanwhile;

    SystemSecretStore::ProviderProbe probe()
    {
        return [this] {
            // questions counts probes, so a test can show the bus was not asked at all.
            ++questions;
            // Runs before the answer is returned, so it can change the shared folder while the
            // store waits for the probe.
            if (meanwhile) {
                meanwhile();
            }
            return provider;
        };
    }
};

class RecordingSleeper final : public Sleeper {
public:
    void sleep(std::chrono::duration<double> seconds, const CancellationToken&) override
    {
        // Records the requested wait in seconds and returns at once, so back-off costs the tests
        // no time.
        waits.push_back(seconds.count());
    }
    std::vector<double> waits;
};

// One store over fakes, with the fallback handler recording what it is told.
struct Desktop {
    ScratchDirectory folder;
    FakeSecretService service;
    FakeBus bus;
    RecordingSleeper sleeper;
    std::vector<std::string> fallbackEvents;

    std::unique_ptr<SystemSecretStore> store()
    {
        // Every store made here shares the same folder, service and bus; a second call models a
        // later run of the program.
        auto made = std::make_unique<SystemSecretStore>(folder.path(), service.connector(), bus.probe(), sleeper);
        made->setFallbackHandler([this](const std::string& code) { fallbackEvents.push_back(code); });
        return made;
    }

    // The fallback file lies directly in the folder the store was given.
    bool hasItemsFile() const { return std::filesystem::exists(folder / "items.json"); }
};

// Returns the thrown kind, or nullopt on success, so cases expecting success and cases expecting
// failure share one check.
std::optional<KeychainError::Kind> kindOfFailure(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const KeychainError& error) {
        return error.kind();
    }
    return std::nullopt;
}

enum class Outcome { secretService, file, fails };

// One first-use scenario: the probe's answer, how many connections the service refuses, the
// expected outcome, the number of connection attempts, and the back-off waits expected between
// them.
struct FirstUseCase {
    const char* name;
    SecretServiceProvider provider;
    int refusals;
    Outcome outcome;
    int connections;
    std::vector<double> waits;
};

class SystemSecretStoreFirstUse : public testing::TestWithParam<FirstUseCase> { };

} // namespace

TEST_P(SystemSecretStoreFirstUse, FallsBackOnlyWhenTheBusHasNoProvider)
{
    const FirstUseCase& expected = GetParam();
    Desktop desktop;
    desktop.service.refusals = expected.refusals;
    desktop.bus.provider = expected.provider;
    const auto store = desktop.store();

    // The first operation on a fresh store is what makes it choose a backend.
    const auto failure = kindOfFailure([&] { store->add("service", "account", Bytes { 7 }); });

    EXPECT_EQ(desktop.service.connections, expected.connections);
    EXPECT_EQ(desktop.sleeper.waits, expected.waits);
    switch (expected.outcome) {
    case Outcome::secretService:
        EXPECT_EQ(failure, std::nullopt);
        EXPECT_EQ(desktop.service.items->copy("service", "account"), Bytes { 7 });
        EXPECT_FALSE(store->usesFileFallback());
        EXPECT_TRUE(desktop.fallbackEvents.empty());
        EXPECT_FALSE(desktop.hasItemsFile());
        EXPECT_FALSE(store->mayHideItems()) << "the backend's answer";
        break;
    case Outcome::file:
        EXPECT_EQ(failure, std::nullopt);
        EXPECT_EQ(store->copy("service", "account"), Bytes { 7 });
        EXPECT_TRUE(store->usesFileFallback());
        EXPECT_EQ(desktop.fallbackEvents, std::vector<std::string> { "keychain_file_fallback" });
        EXPECT_TRUE(desktop.hasItemsFile());
        EXPECT_FALSE(store->mayHideItems()) << "the file's answer";
        break;
    case Outcome::fails:
        EXPECT_EQ(failure, KeychainError::Kind::notAvailable);
        EXPECT_FALSE(store->usesFileFallback());
        EXPECT_TRUE(desktop.fallbackEvents.empty());
        EXPECT_FALSE(desktop.hasItemsFile());
        break;
    }
}

// With a provider present (or unknown) and a service that never answers, four attempts are made
// with waits of 0.5, 1.0 and 2.0 seconds between them, each double the last, before add fails with
// notAvailable. An absent provider goes to the file after one refused attempt and no waits. A
// service that answers is used even when the probe says absent.
INSTANTIATE_TEST_SUITE_P(Decisions, SystemSecretStoreFirstUse,
    testing::Values(
        FirstUseCase { "NoProviderFallsBackAtOnce", SecretServiceProvider::absent, never, Outcome::file, 1, {} },
        FirstUseCase { "ProviderThatNeverAnswersFails", SecretServiceProvider::present, never, Outcome::fails, 4,
            { 0.5, 1.0, 2.0 } },
        FirstUseCase { "UnansweredProbeCountsAsAProvider", SecretServiceProvider::unknown, never, Outcome::fails, 4,
            { 0.5, 1.0, 2.0 } },
        FirstUseCase {
            "SlowKeyringIsWaitedFor", SecretServiceProvider::present, 2, Outcome::secretService, 3, { 0.5, 1.0 } },
        FirstUseCase { "AnsweringServiceIsUsedWhateverTheBusSays", SecretServiceProvider::absent, 0,
            Outcome::secretService, 1, {} }),
    [](const testing::TestParamInfo<FirstUseCase>& info) { return info.param.name; });

TEST(SystemSecretStore, AFailedFirstUseLeavesTheDesktopUndecided)
{
    Desktop desktop;
    // Refusing exactly connectionAttempts makes the first operation fail after its last attempt,
    // so the next attempt, made by the same store's next call, connects.
    desktop.service.refusals = SystemSecretStore::connectionAttempts;
    {
        const auto store = desktop.store();
        EXPECT_EQ(kindOfFailure([&] { store->copy("service", "account"); }), KeychainError::Kind::notAvailable);
        // The same object reaches the keyring once it answers.
        EXPECT_EQ(store->copy("service", "account"), std::nullopt);
    }
    // Added on the service directly, standing for secrets the keyring already holds.
    desktop.service.items->add("service", "account", Bytes { 1 });

    // Remembered: from now on even a bus without a provider does not lead to
    // the file, whose fresh secrets would orphan the keyring's.
    desktop.service.refusals = never;
    desktop.bus.provider = SecretServiceProvider::absent;
    desktop.bus.questions = 0;
    // A new store on the same folder must fail rather than fall back, without even probing the
    // bus, because reaching the keyring once is remembered.
    const auto store = desktop.store();
    EXPECT_EQ(kindOfFailure([&] { store->copy("service", "account"); }), KeychainError::Kind::notAvailable);
    EXPECT_EQ(desktop.bus.questions, 0);
    EXPECT_TRUE(desktop.fallbackEvents.empty());
    EXPECT_FALSE(desktop.hasItemsFile());
}

TEST(SystemSecretStore, ADesktopThatFellBackKeepsTheFile)
{
    Desktop desktop;
    desktop.service.refusals = never;
    desktop.bus.provider = SecretServiceProvider::absent;
    // This first store falls back, writes the item to the file, and is destroyed at once.
    desktop.store()->add("service", "account", Bytes { 7 });

    // The Secret Service appearing later must not hide the file's items; the
    // file in use is still reported, once per store.
    desktop.service.refusals = 0;
    // Resetting the count lets the check below show that the later store never connected.
    desktop.service.connections = 0;
    desktop.fallbackEvents.clear();
    const auto later = desktop.store();
    // Two copies but a single fallback event: the event is reported once per store, not once per
    // operation.
    EXPECT_EQ(later->copy("service", "account"), Bytes { 7 });
    EXPECT_EQ(later->copy("service", "account"), Bytes { 7 });
    EXPECT_TRUE(later->usesFileFallback());
    EXPECT_EQ(desktop.service.connections, 0);
    EXPECT_EQ(desktop.service.items->itemCount(), 0u);
    EXPECT_EQ(desktop.fallbackEvents, std::vector<std::string> { "keychain_file_fallback" });
}

TEST(SystemSecretStore, AnotherProcessThatReachedTheKeyringWinsOverAFallback)
{
    Desktop desktop;
    desktop.service.refusals = never;
    desktop.bus.provider = SecretServiceProvider::absent;
    // The probe's side effect builds a second store on the same folder whose service answers, so
    // its copy reaches the keyring and records that before this store receives the absent answer.
    desktop.bus.meanwhile = [&desktop] {
        // Another process sharing the folder connects and records its choice.
        FakeSecretService answering;
        SystemSecretStore other(
            desktop.folder.path(), answering.connector(), [] { return SecretServiceProvider::present; },
            desktop.sleeper);
        other.copy("service", "account");
    };
    const auto store = desktop.store();

    // This store then honours the other process's choice: no file and no fallback event, and
    // notAvailable because its own service never answers.
    EXPECT_EQ(kindOfFailure([&] { store->copy("service", "account"); }), KeychainError::Kind::notAvailable);
    EXPECT_FALSE(store->usesFileFallback());
    EXPECT_FALSE(desktop.hasItemsFile());
    EXPECT_TRUE(desktop.fallbackEvents.empty());
}

namespace {

// The store as the application makes it, on the real bus of a private
// session; only the back-off is virtual. Its fallback folder is in the
// private home.
struct LiveDesktop {
    RecordingSleeper sleeper;
    std::vector<std::string> fallbackEvents;
    // Real fallback folder, connector and probe; only the sleeper is replaced, so the live tests
    // make no real waits.
    SystemSecretStore store { SystemSecretStore::defaultFallbackFolder(), SystemSecretStore::defaultConnector(),
        findSecretServiceProvider, sleeper };

    LiveDesktop()
    {
        // Installed in the constructor body, after the store exists but before any test operation
        // reaches it.
        store.setFallbackHandler([this](const std::string& code) { fallbackEvents.push_back(code); });
    }
};

} // namespace

TEST(SystemSecretStore, OnARealBusWithoutAProviderUsesTheFile)
{
    ScratchDirectory home;
    // An empty services folder gives the private bus nothing it could start under the Secret
    // Service's name.
    std::filesystem::create_directories(home / "services");
    PrivateSessionBus::writeConfig(home / "bus.conf", home / "services");
    // Runs the named disabled test on the private session bus configured here, with home as its
    // home, and expects it to pass.
    PrivateSessionBus::expectPasses(
        home.path(), "SystemSecretStoreLive.DISABLED_NoProvider", { .configFile = home / "bus.conf" });
}

TEST(SystemSecretStore, OnARealBusWithAnActivatableProviderNeverUsesTheFile)
{
    ScratchDirectory home;
    std::filesystem::create_directories(home / "services");
    // A keyring the bus would start, but that dies on start-up.
    std::ofstream(home / "services" / "org.freedesktop.secrets.service")
        << "[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/bin/false\n";
    // The activation file names the Secret Service, but its program exits at once, so the name can
    // be activated yet never answers.
    PrivateSessionBus::writeConfig(home / "bus.conf", home / "services");
    PrivateSessionBus::expectPasses(
        home.path(), "SystemSecretStoreLive.DISABLED_BrokenProvider", { .configFile = home / "bus.conf" });
}

// Only meaningful inside the sessions set up above; disabled otherwise.
TEST(SystemSecretStoreLive, DISABLED_NoProvider)
{
    // The probe itself, on the real bus, must find no provider in this session.
    EXPECT_EQ(findSecretServiceProvider(), SecretServiceProvider::absent);
    LiveDesktop desktop;
    desktop.store.add("service", "account", Bytes { 7 });
    EXPECT_EQ(desktop.store.copy("service", "account"), Bytes { 7 });
    EXPECT_TRUE(desktop.store.usesFileFallback());
    EXPECT_EQ(desktop.fallbackEvents, std::vector<std::string> { "keychain_file_fallback" });
    EXPECT_TRUE(desktop.sleeper.waits.empty());
}

TEST(SystemSecretStoreLive, DISABLED_BrokenProvider)
{
    // A name that can be activated counts as present even though starting it fails.
    EXPECT_EQ(findSecretServiceProvider(), SecretServiceProvider::present);
    LiveDesktop desktop;
    EXPECT_EQ(kindOfFailure([&] { desktop.store.copy("service", "account"); }), KeychainError::Kind::notAvailable);
    EXPECT_FALSE(desktop.store.usesFileFallback());
    EXPECT_TRUE(desktop.fallbackEvents.empty());
    // One wait falls between each pair of attempts, so there is one fewer wait than attempts.
    EXPECT_EQ(desktop.sleeper.waits.size(), static_cast<std::size_t>(SystemSecretStore::connectionAttempts - 1));
    EXPECT_FALSE(std::filesystem::exists(SystemSecretStore::defaultFallbackFolder() / "items.json"));
}
