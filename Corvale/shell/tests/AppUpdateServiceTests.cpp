/*
 * Tests the update wiring: UpdateConfiguration's checks on the feed URL and public key,
 * UpdateActivityPolicy's rule for when a check or restart may run, and AppUpdateService over a
 * FakeUpdater. The service is built from dependencies that make the updater controller, read the
 * app info, give the clock and hold the defaults. configure then ties it to a coordinator's
 * session and review outcomes and creates the controller. Tests set the coordinator's workday
 * state and flags directly, drive the updater's checks, relaunch offers and reported outcomes, and
 * read back notices, check times and deferred installs.
 */
#include "Corvale/shell/AppUpdateService.h"

#include "Corvale/shell/UpdateActivityPolicy.h"
#include "Corvale/shell/UpdateConfiguration.h"
#include "Corvale/shell/UpdateNotice.h"
#include "Corvale/testing/CoordinatorHarness.h"
#include "Platform/DefaultsBase64.h"
#include "Platform/PlatformError.h"
#include "Platform/qt/testing/FakeUpdater.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace app_update_service_tests {

using namespace std::chrono_literals;
using Corvale::AppCoordinator;
using Corvale::AppUpdateService;
using Corvale::UpdateActivityPolicy;
using Corvale::UpdateConfiguration;
using Corvale::UpdateNotice;
using Corvale::WorkdayState;
using Json = nlohmann::json;
using Platform::qt::FakeUpdater;
using Platform::qt::UpdateCheck;
using Platform::qt::UpdateCheckOutcome;

// Base64 of `count` copies of one byte value. For 32 bytes that is 44 characters ending in a
// single '=', since 32 bytes leave 2 over a multiple of 3.
std::string keyOfBytes(std::size_t count)
{
    return Platform::DefaultsBase64::encode(std::vector<std::uint8_t>(count, 0x5a));
}

const std::string validKey = keyOfBytes(32);

// ---- The update keys.

TEST(UpdateConfiguration, AcceptsOnlyAnHttpsFeedAndAThirtyTwoByteKey)
{
    // Three altered copies of the valid key: one without its '=' padding, and two with a line
    // break or a space inserted after 20 characters.
    std::string unpadded = validKey;
    ASSERT_EQ(unpadded.back(), '=');
    unpadded.pop_back();
    std::string broken = validKey;
    broken.insert(20, "\n");
    std::string spaced = validKey;
    spaced.insert(20, " ");

    struct Case {
        const char* name;
        Json feed;
        Json key;
        bool accepted;
    };
    // Only https feeds with a host and no user, password or fragment pass, with the scheme in any
    // letter case and a query allowed. The key must be padded base64 in the standard alphabet,
    // decoding to exactly 32 bytes, with nothing inserted; '-' in place of the first character
    // lies outside that alphabet.
    const Case cases[] = {
        { "https", "https://updates.corvale.example/appcast.xml", validKey, true },
        { "upper-case scheme", "HTTPS://updates.corvale.example/appcast.xml", validKey, true },
        { "query", "https://updates.corvale.example/appcast.xml?channel=stable", validKey, true },
        { "http", "http://updates.corvale.example/appcast.xml", validKey, false },
        { "ftp", "ftp://updates.corvale.example/appcast.xml", validKey, false },
        { "no scheme", "updates.corvale.example/appcast.xml", validKey, false },
        { "empty host", "https:///appcast.xml", validKey, false },
        { "user", "https://someone@updates.corvale.example/appcast.xml", validKey, false },
        { "password", "https://:secret@updates.corvale.example/appcast.xml", validKey, false },
        { "fragment", "https://updates.corvale.example/appcast.xml#top", validKey, false },
        { "not a URL", "https://updates corvale.example/appcast.xml", validKey, false },
        { "31 bytes", "https://updates.corvale.example/appcast.xml", keyOfBytes(31), false },
        { "33 bytes", "https://updates.corvale.example/appcast.xml", keyOfBytes(33), false },
        { "line break", "https://updates.corvale.example/appcast.xml", broken, false },
        { "space", "https://updates.corvale.example/appcast.xml", spaced, false },
        { "no padding", "https://updates.corvale.example/appcast.xml", unpadded, false },
        { "url-safe alphabet", "https://updates.corvale.example/appcast.xml",
            Platform::DefaultsBase64::encode(std::vector<std::uint8_t>(32, 0xfb)).replace(0, 1, "-"), false },
        { "feed not a string", 42, validKey, false },
        { "key not a string", "https://updates.corvale.example/appcast.xml", Json::array({ validKey }), false },
        { "feed missing", nullptr, validKey, false },
        { "key missing", "https://updates.corvale.example/appcast.xml", nullptr, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null feed or key leaves that entry out of the info keys, which is how the missing
        // cases are built.
        Json keys = Json::object();
        if (!c.feed.is_null()) {
            keys["SUFeedURL"] = c.feed;
        }
        if (!c.key.is_null()) {
            keys["SUPublicEDKey"] = c.key;
        }
        const std::optional<UpdateConfiguration> configuration = UpdateConfiguration::from(Platform::AppInfo(keys));
        ASSERT_EQ(configuration.has_value(), c.accepted);
        if (c.accepted) {
            // substr(8) drops the eight characters of the scheme and "://", so the upper-case
            // scheme compares equal whatever case the parsed URL keeps.
            EXPECT_EQ(configuration->feedURL.toString().toStdString().substr(8), c.feed.get<std::string>().substr(8));
            EXPECT_EQ(configuration->publicKey.toStdString(), validKey) << "the key text as stored";
        }
    }
}

// ---- When checks and restarts may happen.

TEST(UpdateActivityPolicy, OnlyAQuietWorkdayMayCheckOrRestart)
{
    const WorkdayState states[] = { WorkdayState::setupRequired, WorkdayState::ready, WorkdayState::capturing,
        WorkdayState::paused, WorkdayState::selectingTurns, WorkdayState::finishing, WorkdayState::completed };
    for (const WorkdayState state : states) {
        // In this expectation, capturing and finishing are the two states that block.
        const bool quietState = state != WorkdayState::capturing && state != WorkdayState::finishing;
        // The three low bits of flags cover all eight combinations of preparing, finalizing and
        // review busy; flags 5, for instance, is preparing with review busy. Only flags 0 in a
        // quiet state allows a check or restart.
        for (int flags = 0; flags < 8; ++flags) {
            const bool preparing = flags & 1;
            const bool finalizing = flags & 2;
            const bool reviewBusy = flags & 4;
            SCOPED_TRACE(testing::Message() << static_cast<int>(state) << " flags " << flags);
            EXPECT_EQ(UpdateActivityPolicy::canCheckOrRestart(state, preparing, finalizing, reviewBusy),
                quietState && flags == 0);
        }
    }
}

// ---- The service.

Json productionKeys(Json environment = "production")
{
    // The environment is taken as JSON so callers can pass other spellings or a non-string; the
    // other keys are a valid feed, key and bundle version.
    return Json { { "CorvaleBackendEnvironment", std::move(environment) },
        { "SUFeedURL", "https://updates.corvale.example/appcast.xml" }, { "SUPublicEDKey", validKey },
        { "CFBundleVersion", "7" } };
}

class AppUpdateServiceTest : public ::testing::Test {
protected:
    Corvale::coordinator_testing::CoordinatorEnvironment env;
    std::unique_ptr<AppCoordinator> coordinator = env.launch();
    // A manual clock that moves only when a test advances it.
    Platform::ManualContinuousClock clock { 1000h };
    Json info = productionKeys();
    // Set by makeController; it stays null until a configure creates a controller.
    FakeUpdater* updater = nullptr;
    int controllersMade = 0;
    std::vector<UpdateNotice> notices;
    // Members initialise in declaration order, so env, coordinator, clock and info exist before
    // the service. The info lambda reads info on each call, so a test can change it before
    // configure; makeController stores the fake in updater and counts it.
    AppUpdateService service { AppUpdateService::Dependencies {
        .makeController =
            [this](Platform::qt::UpdaterDelegate& delegate) {
                ++controllersMade;
                auto made = std::make_unique<FakeUpdater>(delegate);
                updater = made.get();
                return made;
            },
        .info = [this] { return Platform::AppInfo(info); },
        .clock = &clock,
        .defaults = env.defaults,
    } };

    void SetUp() override
    {
        // Collects every notice the service emits, in order.
        QObject::connect(&service, &AppUpdateService::noticeReady, &service,
            [this](const UpdateNotice& notice) { notices.push_back(notice); });
    }

    void configure()
    {
        service.configure(coordinator->session(), coordinator->reviewOutcomes());
        // With the production keys in info, configure is expected to create the controller.
        ASSERT_NE(updater, nullptr);
    }
};

TEST_F(AppUpdateServiceTest, StartsTheUpdaterOnceAndOnlyInAProductionBuildWithValidKeys)
{
    struct Case {
        const char* name;
        Json keys;
    };
    // Each refused case changes one thing from the production keys: the environment in other case
    // or another name, not a string or missing, or a 31-byte key.
    Json badKey = productionKeys();
    badKey["SUPublicEDKey"] = keyOfBytes(31);
    Json noEnvironment = productionKeys();
    noEnvironment.erase("CorvaleBackendEnvironment");
    const Case refused[] = {
        { "Production", productionKeys("Production") },
        { "staging", productionKeys("staging") },
        { "not a string", productionKeys(true) },
        { "no environment", noEnvironment },
        { "bad key", badKey },
    };
    // In every refused case the service stays unavailable, and its check calls do nothing, not
    // even record a network check time.
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        info = c.keys;
        service.configure(coordinator->session(), coordinator->reviewOutcomes());
        EXPECT_FALSE(service.isAvailable());
        EXPECT_FALSE(service.canCheckForUpdates());
        service.checkForUpdates();
        service.checkAfterNetworkRecovery();
        EXPECT_FALSE(service.lastNetworkUpdateCheck());
    }
    // No refused configure created a controller.
    EXPECT_EQ(controllersMade, 0);

    info = productionKeys();
    service.configure(coordinator->session(), coordinator->reviewOutcomes());
    // A second configure with valid keys does not create another controller.
    service.configure(coordinator->session(), coordinator->reviewOutcomes());
    EXPECT_EQ(controllersMade, 1);
    EXPECT_TRUE(service.isAvailable());
    EXPECT_TRUE(service.canCheckForUpdates());
    // Once the service is available, canCheckForUpdates also follows the updater's own flag.
    updater->setCanCheck(false);
    EXPECT_FALSE(service.canCheckForUpdates()) << "the updater's own flag";
}

TEST_F(AppUpdateServiceTest, AUserCheckRunsOnlyWhenTheWorkdayIsQuiet)
{
    configure();
    // Capturing blocks the user check. Once paused, the same call reaches the updater as a user
    // check, not a background one.
    Corvale::CoordinatorState::setWorkdayState(*coordinator, WorkdayState::capturing);
    service.checkForUpdates();
    EXPECT_EQ(updater->userChecks, 0);
    Corvale::CoordinatorState::setWorkdayState(*coordinator, WorkdayState::paused);
    service.checkForUpdates();
    EXPECT_EQ(updater->userChecks, 1);
    EXPECT_EQ(updater->backgroundChecks, 0);
}

TEST_F(AppUpdateServiceTest, RecoveriesCheckAtMostOnceAnHour)
{
    configure();
    // Each pass first moves the clock 10 hours, so the previous pass's check is long past. Of two
    // recoveries `gap` apart, 3,599 s allows only the first and 3,600 s allows both, so exactly
    // one hour is enough.
    for (const auto gap : { 3599s, 3600s }) {
        SCOPED_TRACE(gap.count());
        updater->backgroundChecks = 0;
        clock.advance(10h);
        service.checkAfterNetworkRecovery();
        clock.advance(gap);
        service.checkAfterNetworkRecovery();
        EXPECT_EQ(updater->backgroundChecks, gap == 3600s ? 2 : 1);
    }
}

TEST_F(AppUpdateServiceTest, ARecoveryWhileCapturingLeavesTheLastCheckTime)
{
    configure();
    Corvale::CoordinatorState::setWorkdayState(*coordinator, WorkdayState::capturing);
    // Refused while capturing, and no check time is recorded.
    service.checkAfterNetworkRecovery();
    EXPECT_EQ(updater->backgroundChecks, 0);
    EXPECT_FALSE(service.lastNetworkUpdateCheck());

    Corvale::CoordinatorState::setWorkdayState(*coordinator, WorkdayState::paused);
    service.checkAfterNetworkRecovery();
    EXPECT_EQ(updater->backgroundChecks, 1) << "none was started since launch";
    const auto checkedAt = service.lastNetworkUpdateCheck();
    // The recorded time is the clock's current reading.
    ASSERT_EQ(checkedAt, clock.now());

    clock.advance(2h);
    Corvale::CoordinatorState::setWorkdayState(*coordinator, WorkdayState::capturing);
    // Two hours on, a recovery while capturing is refused and leaves the time unchanged. So does
    // one while ready when the updater cannot check.
    service.checkAfterNetworkRecovery();
    EXPECT_EQ(service.lastNetworkUpdateCheck(), checkedAt);
    updater->setCanCheck(false);
    Corvale::CoordinatorState::setWorkdayState(*coordinator, WorkdayState::ready);
    service.checkAfterNetworkRecovery();
    EXPECT_EQ(service.lastNetworkUpdateCheck(), checkedAt) << "the updater could not check";
    updater->setCanCheck(true);
    service.checkAfterNetworkRecovery();
    // With the updater able to check again, this recovery runs the second background check.
    EXPECT_EQ(updater->backgroundChecks, 2);
}

TEST_F(AppUpdateServiceTest, ACheckWhileTheLastSegmentIsAwaitedIsRefusedWithTheUpdateError)
{
    configure();
    Corvale::CoordinatorState::setWorkdayState(*coordinator, WorkdayState::paused);
    // Paused is a quiet state, so only the finalizing flag refuses the check.
    Corvale::CoordinatorState::setIsFinalizingCapture(*coordinator, true);
    for (const UpdateCheck check :
        { UpdateCheck::updates, UpdateCheck::updatesInBackground, UpdateCheck::updateInformation }) {
        // mayPerform signals refusal by throwing, for user, background and information checks
        // alike.
        try {
            service.mayPerform(*updater, check);
            ADD_FAILURE() << "allowed";
        } catch (const Platform::PlatformError& error) {
            EXPECT_EQ(error.domain(), "com.corvale.app.updates");
            EXPECT_EQ(error.code(), 1);
            EXPECT_STREQ(error.what(), "请先暂停转写或完成复盘，再检查更新。");
        }
    }
    Corvale::CoordinatorState::setIsFinalizingCapture(*coordinator, false);
    EXPECT_NO_THROW(service.mayPerform(*updater, UpdateCheck::updates));

    // Once the coordinator is destroyed, the service refuses restarts and checks alike.
    coordinator.reset();
    EXPECT_FALSE(service.isSafeToRestart()) << "the coordinator is held weakly";
    EXPECT_THROW(service.mayPerform(*updater, UpdateCheck::updates), Platform::PlatformError);
}

TEST_F(AppUpdateServiceTest, APostponedRelaunchRunsOnceWhenTheWorkdayBecomesQuiet)
{
    configure();
    Corvale::CoordinatorState::setWorkdayState(*coordinator, WorkdayState::ready);
    int relaunches = 0;
    // false means the service does not hold the relaunch back. It does not call the callback
    // itself, which is why relaunches is still 0 further down.
    EXPECT_FALSE(updater->offerRelaunch([&relaunches] { ++relaunches; })) << "quiet: relaunch now";
    EXPECT_FALSE(service.hasDeferredInstall());

    Corvale::CoordinatorState::setWorkdayState(*coordinator, WorkdayState::capturing);
    int dropped = 0;
    // While capturing, the offer is held back and true is returned; the second offer replaces the
    // first, whose callback never runs.
    EXPECT_TRUE(updater->offerRelaunch([&dropped] { ++dropped; }));
    EXPECT_TRUE(updater->offerRelaunch([&relaunches] { ++relaunches; })) << "the newer one replaces it";
    // Resuming while still capturing runs nothing.
    service.resumeDeferredInstallIfSafe();
    EXPECT_EQ(relaunches, 0);

    Corvale::CoordinatorState::setWorkdayState(*coordinator, WorkdayState::paused);
    // Once paused, the held relaunch runs on the first resume and is cleared; the second resume
    // finds nothing to run.
    service.resumeDeferredInstallIfSafe();
    service.resumeDeferredInstallIfSafe();
    EXPECT_EQ(relaunches, 1);
    EXPECT_EQ(dropped, 0);
    EXPECT_FALSE(service.hasDeferredInstall());
}

TEST_F(AppUpdateServiceTest, TheBetaChannelFollowsTheSetting)
{
    configure();
    // A missing beta setting allows no channel; true allows just beta, and false goes back to
    // none.
    EXPECT_TRUE(service.allowedChannels(*updater).empty()) << "missing";
    env.defaults.set(true, "corvale.update.beta");
    EXPECT_EQ(service.allowedChannels(*updater), (std::set<std::string> { "beta" }));
    env.defaults.set(false, "corvale.update.beta");
    EXPECT_TRUE(service.allowedChannels(*updater).empty());
}

// Builds an outcome for a release, with a file path that carries its version and a detail text; a
// refused notice shows that detail as its message.
UpdateCheckOutcome outcome(UpdateCheckOutcome::Kind kind, UpdateCheck check, std::string version = "1.4")
{
    UpdateCheckOutcome made;
    made.kind = kind;
    made.check = check;
    made.version = std::move(version);
    made.file = "/home/someone/.cache/corvale/updates/corvale-" + made.version + ".tar.gz";
    made.detail = "请先暂停转写或完成复盘，再检查更新。";
    return made;
}

TEST_F(AppUpdateServiceTest, TellsTheUserWhatAUserCheckFoundAndABackgroundCheckOnlyAVerifiedUpdate)
{
    configure();
    using Kind = UpdateCheckOutcome::Kind;
    // A background check that found no verified update tells the user nothing, whichever of these
    // outcomes it reports.
    for (const Kind kind :
        { Kind::upToDate, Kind::failed, Kind::badSignature, Kind::missingSignature, Kind::refused }) {
        updater->report(outcome(kind, UpdateCheck::updatesInBackground));
    }
    EXPECT_TRUE(notices.empty());

    // A background update that is ready and five user outcomes each give one notice, in report
    // order.
    updater->report(outcome(Kind::updateReady, UpdateCheck::updatesInBackground));
    updater->report(outcome(Kind::upToDate, UpdateCheck::updates));
    updater->report(outcome(Kind::failed, UpdateCheck::updates));
    updater->report(outcome(Kind::badSignature, UpdateCheck::updates));
    updater->report(outcome(Kind::missingSignature, UpdateCheck::updates));
    updater->report(outcome(Kind::refused, UpdateCheck::updates));
    ASSERT_EQ(notices.size(), 6u);
    EXPECT_EQ(notices[0].title, QStringLiteral("新版本已下载"));
    // The ready notice names the downloaded file and the version.
    EXPECT_TRUE(notices[0].message.contains(QStringLiteral("/home/someone/.cache/corvale/updates/corvale-1.4.tar.gz")));
    EXPECT_TRUE(notices[0].message.contains(QStringLiteral("Corvale 1.4")));
    EXPECT_EQ(notices[1].title, QStringLiteral("已是最新版本"));
    EXPECT_EQ(notices[2].title, QStringLiteral("无法检查更新"));
    EXPECT_EQ(notices[3].message, QStringLiteral("下载的更新文件签名无效，已将其删除。请稍后重试。"));
    EXPECT_EQ(notices[4].title, QStringLiteral("更新未通过验证"));
    EXPECT_EQ(
        notices[4].message, QStringLiteral("更新信息中没有可用的签名，无法验证这个更新，因此没有下载。请稍后重试。"))
        << "nothing was fetched, so nothing was deleted";
    // A refused user check shows the outcome's detail as its message.
    EXPECT_EQ(notices[5].message, QStringLiteral("请先暂停转写或完成复盘，再检查更新。"));
}

TEST_F(AppUpdateServiceTest, ABackgroundCheckAnnouncesEachReleaseOnce)
{
    configure();
    using Kind = UpdateCheckOutcome::Kind;
    // One flag per notice: whether it names version 1.5.
    const auto versionsTold = [this] {
        std::vector<bool> told;
        for (const UpdateNotice& notice : notices) {
            told.push_back(notice.message.contains(QStringLiteral("Corvale 1.5")));
        }
        return told;
    };
    updater->report(outcome(Kind::updateReady, UpdateCheck::updatesInBackground));
    // The same version again from a background check is not announced.
    updater->report(outcome(Kind::updateReady, UpdateCheck::updatesInBackground));
    ASSERT_EQ(notices.size(), 1u) << "the same release again: silent";

    // A user check reports a ready update even when it was already announced.
    updater->report(outcome(Kind::updateReady, UpdateCheck::updates));
    EXPECT_EQ(notices.size(), 2u) << "the user asked";

    // A new version is announced once and its repeat is silent, which leaves a single true at the
    // end.
    updater->report(outcome(Kind::updateReady, UpdateCheck::updatesInBackground, "1.5"));
    updater->report(outcome(Kind::updateReady, UpdateCheck::updatesInBackground, "1.5"));
    EXPECT_EQ(versionsTold(), (std::vector<bool> { false, false, true })) << "a newer release is news";
}

} // namespace app_update_service_tests
