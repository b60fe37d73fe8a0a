#pragma once

#include "Corvale/capture/BundledMurmuroModels.h"
#include "Corvale/capture/ParakeetWorker.h"
#include "Corvale/coordinator/AppCoordinator.h"
#include "Corvale/coordinator/AppCoordinatorServices.h"
#include "Corvale/storage/ConsentStore.h"
#include "Corvale/storage/SecureSessionStore.h"
#include "Corvale/testing/CoordinatorState.h"
#include "Corvale/testing/CoroutineHarness.h"
#include "Corvale/testing/FakeAccountModel.h"
#include "Corvale/testing/InMemorySecretStoreFixture.h"
#include "Corvale/testing/NextEmission.h"
#include "Corvale/testing/RecordedEvents.h"
#include "Corvale/testing/SealedStore.h"
#include "Corvale/testing/StorageHold.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"
#include "Corvale/testing/TestExecutors.h"
#include "Platform/PlatformError.h"
#include "Platform/qt/RunOffThread.h"
#include "Platform/qt/WaitFor.h"
#include "Platform/qt/testing/FakeSystemSpeech.h"

#include <QCoreApplication>
#include <QtConcurrent/QtConcurrentRun>
#include <QMetaMethod>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <concepts>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

namespace Corvale::coordinator_testing {

// The system's default input as the test sets it; capture never runs.
class FakeInputNode final : public Platform::qt::AudioInputNode {
public:
    explicit FakeInputNode(std::optional<Device> device)
        : device_(std::move(device))
    {
    }

    std::optional<Platform::audio::AudioFormat> inputFormat() override { return std::nullopt; }
    void installTap(std::uint32_t, const Platform::audio::AudioFormat&, TapBlock) override { }
    void removeTap() override { }
    bool hasTap() const override { return false; }
    void start() override { throw Platform::PlatformError("FakeInputNode", 1, "No input in tests."); }
    void stop() override { }
    std::optional<Device> defaultInputDevice() const override { return device_; }
    int addConfigurationChangeObserver(std::function<void()>) override { return 0; }
    void removeConfigurationChangeObserver(int) override { }

private:
    std::optional<Device> device_;
};

// A transcription service that starts at once and never transcribes.
class FakeTranscriptionService final : public LocalTranscriptionService {
public:
    explicit FakeTranscriptionService(Platform::qt::Executor& engine)
        : LocalTranscriptionService(engine)
    {
    }

    QCoro::Task<Platform::audio::AudioFormat> start(UpdateHandler) override
    {
        co_return Platform::audio::AudioFormat(Platform::audio::CommonFormat::pcmFormatInt16, 16000, 1, true);
    }
    void consume(const Platform::audio::PCMBuffer&, Platform::qt::AudioInputTime) override { }

protected:
    void closeInput(bool) override { }
};

// Counts the emissions of one signal, connected directly, for as long as it
// lives; what the Qt test library's signal spy does, without its arguments.
class NotificationCounter final : public QObject {
public:
    NotificationCounter(const QObject* sender, const QMetaMethod& signal)
    {
        QMetaObject::connect(
            sender, signal.methodIndex(), this, QObject::staticMetaObject.methodCount(), Qt::DirectConnection);
    }
    template <typename Sender, typename Signal>
    requires std::derived_from<Sender, QObject> && std::is_member_function_pointer_v<Signal> NotificationCounter(
        const Sender* sender, Signal signal)
        : NotificationCounter(sender, QMetaMethod::fromSignal(signal))
    {
    }

    int count() const noexcept { return count_; }

    // The one extra method past QObject's own is the counting one.
    int qt_metacall(QMetaObject::Call call, int id, void** arguments) override
    {
        id = QObject::qt_metacall(call, id, arguments);
        if (id < 0) {
            return id;
        }
        if (call == QMetaObject::InvokeMetaMethod && id == 0) {
            ++count_;
        }
        return -1;
    }

private:
    int count_ = 0;
};

using testing::NextEmission;
using testing::StorageHold;

// Waits until the coordinator has read the stored reviews and looked for an
// unsubmitted session.
inline QCoro::Task<> untilStarted(AppCoordinator& coordinator)
{
    if (!coordinator.hasFinishedStartup()) {
        co_await NextEmission(&coordinator, &AppCoordinator::startupFinished);
    }
}

// Everything a coordinator needs, over a private data home, an in-memory
// keychain and a recorder of diagnostic events. Nobody is signed in and no
// backend is configured, so the local data is accessible until a test
// records an owner. Made and used on the test's thread.
class CoordinatorEnvironment {
public:
    CoordinatorEnvironment() = default;
    // Storage work it queued and still waiting, a checkpoint the test did not
    // await, would otherwise run on its store after that is gone, and after
    // its data home is gone: into the test program's own.
    ~CoordinatorEnvironment()
    {
        try {
            runTask(Platform::qt::runOffThread(testing::executors().storage, [] {}));
        } catch (const Platform::PlatformError& error) {
            ADD_FAILURE() << "the storage work queued before the environment went never ended: " << error.what();
        } catch (...) {
            // A shut-down executor runs nothing more.
        }
    }
    CoordinatorEnvironment(const CoordinatorEnvironment&) = delete;
    CoordinatorEnvironment& operator=(const CoordinatorEnvironment&) = delete;

    TemporaryDataHomeFixture home;
    InMemorySecretStoreFixture keychain;
    testing::RecordedEvents events;
    // The real time: the store purges sessions by the system clock.
    Platform::ManualClock clock { Platform::SystemClock::shared().now() };
    Platform::Defaults defaults { "com.corvale.app.production" };
    AppStores stores { defaults, clock };
    FakeAccountModel account;
    // The coordinators launched here, told on the GUI thread when the
    // sealed store has the key again, as the application's is.
    std::vector<QPointer<AppCoordinator>> launched;
    QObject keyNotices;
    // The coordinator's preparations of the key that found it.
    std::atomic<int> keyPreparationsDone = 0;
    // What the coordinator seals, on the environment's clock.
    SecureSessionStore sealed { keychain.shared(),
        SecureSessionStore::LocalTime { std::shared_ptr<const Platform::Clock>(std::shared_ptr<void>(), &clock),
            std::nullopt, [](const std::filesystem::path& path) { std::filesystem::remove(path); } },
        {}, [this] {
            QMetaObject::invokeMethod(
                &keyNotices,
                [this] {
                    for (const QPointer<AppCoordinator>& coordinator : launched) {
                        if (coordinator) {
                            coordinator->localEncryptionKeyRegained();
                        }
                    }
                },
                Qt::QueuedConnection);
        } };
    LocalDataOwnershipModel ownership { sealed, { stores.coachingPolicy, stores.progressFocus } };
    std::optional<Platform::qt::AudioInputNode::Device> inputDevice
        = Platform::qt::AudioInputNode::Device { "usb-1", QStringLiteral("USB Microphone") };
    std::unique_ptr<AudioCaptureService> capture;
    // No transducer models in tests: its preparation fails as it does over
    // resources without them, and the look at the disk says so.
    std::shared_ptr<MurmuroTranscriptionService> murmuro
        = std::make_shared<MurmuroTranscriptionService>(testing::executors().engine,
            std::make_shared<ParakeetWorker>(testing::executors().engine, []() -> ParakeetWorker::Transcriber {
                throw BundledMurmuroModels::ModelError(BundledMurmuroModels::ModelError::Kind::resourcesMissing);
            }));
    // What the coordinator's look for the transducer's models finds, read at
    // every look (on the test's thread).
    std::optional<QString> murmuroModelsMissing = QStringLiteral("App 内置语音模型不可用。");
    Platform::qt::FakeSystemSpeech systemSpeech;
    SpeechPlaybackService playback { std::make_shared<KokoroSpeechWorker>(testing::executors().speech),
        [](const QByteArray&) -> std::unique_ptr<Platform::qt::AudioPlayer> {
            throw Platform::PlatformError("CoordinatorHarness", 1, "No audio output in tests.");
        },
        systemSpeech };
    AsyncSecureSessionStore sessionStore { testing::executors().storage, sealed };
    int systemServicesMade = 0;
    std::vector<std::function<void()>> accountObservers;
    // Whether the desktop's keyring asks the user itself; read off the
    // test's thread.
    std::atomic<Platform::keychain::KeyringPrompter> keyringPrompter = Platform::keychain::KeyringPrompter::unreachable;

    // The account model says it changed, as after `account` was assigned.
    void accountChanged()
    {
        for (const auto& observer : accountObservers) {
            observer();
        }
    }

    // Waits until the checkpoints queued so far are written and their
    // outcome is on the coordinator.
    void settleStorage()
    {
        (void)runTask(sessionStore.mostRecent());
        QCoreApplication::processEvents();
    }

    // The services, with a capture service over `inputDevice` as it is now.
    AppCoordinatorServices services() { return services(stores); }

    // The same over `otherStores`.
    AppCoordinatorServices services(AppStores& otherStores)
    {
        capture = std::make_unique<AudioCaptureService>(
            [device = inputDevice] { return std::make_unique<FakeInputNode>(device); });
        return AppCoordinatorServices {
            .audioCapture = *capture,
            .murmuroTranscriptionService = murmuro,
            .makeSpeechTranscriptionService = [this]() -> std::shared_ptr<LocalTranscriptionService> {
                ++systemServicesMade;
                return std::make_shared<FakeTranscriptionService>(testing::executors().engine);
            },
            .engine = &testing::executors().engine,
            .speechPlayback = playback,
            .makeBackendReview =
                [] {
                    return std::make_shared<BackendMainReviewModel>(nullptr, nullptr, BackendReviewRunner::Options {});
                },
            .sessionStore = sessionStore,
            .localDataOwnership = ownership,
            .account = account,
            .observeAccount =
                [this](QObject* context, std::function<void()> onChange) {
                    accountObservers.push_back([context = QPointer(context), onChange = std::move(onChange)] {
                        if (context) {
                            onChange();
                        }
                    });
                },
            .clock = clock,
            .stores = otherStores,
            .microphonePermission = [] { return MicrophonePermissionState::authorized; },
            .findMissingMurmuroModels = [this] { return murmuroModelsMissing; },
            .prepareLocalEncryptionKey =
                [this] {
                    sealed.prepareEncryptionKey();
                    ++keyPreparationsDone;
                },
            .findLocalEncryptionKey = [this] { sealed.encryptionKey(); },
            .findKeyringPrompter = [this] { return keyringPrompter.load(); },
        };
    }

    // A coordinator whose start-up has finished.
    std::unique_ptr<AppCoordinator> launch()
    {
        auto coordinator = std::make_unique<AppCoordinator>(services());
        launched.emplace_back(coordinator.get());
        runTask(untilStarted(*coordinator));
        return coordinator;
    }

    void attest() { stores.consent.acceptCurrentVersion(); }

    // The local data belongs to another account than the signed-in one.
    void giveLocalDataToAnotherAccount()
    {
        sealed.claimLocalOwner(QStringLiteral("production_someone-else"));
        account = FakeAccountModel::signedInAs(QStringLiteral("user-1"));
    }

    // Recorded codes without the transducer preload's, which arrive whenever
    // the engine executor gets to them.
    QStringList coordinatorEvents() const
    {
        QStringList codes = events.codes();
        codes.removeIf([](const QString& code) { return code.startsWith(QStringLiteral("murmuro_")); });
        return codes;
    }
};

// `count` one-sentence turns a second apart from `start`.
inline std::vector<SpeechTurn> makeTurns(int count, Platform::json::Date start)
{
    std::vector<SpeechTurn> turns;
    for (int index = 0; index < count; ++index) {
        turns.push_back(SpeechTurn { Platform::Uuid::random(), start + std::chrono::seconds(index), 900,
            QStringLiteral("I think we should ship the release on Friday number %1.").arg(index), std::nullopt });
    }
    return turns;
}

// A sealed session file as an earlier run left it.
inline PersistedWorkdaySession storeSession(
    const Platform::Clock& clock, int turnCount, PersistedSessionStage stage, std::set<Platform::Uuid> excluded = {})
{
    const auto startedAt = clock.now() - std::chrono::hours(2);
    PersistedWorkdaySession session(Platform::Uuid::random(), startedAt, clock.now() - std::chrono::hours(1),
        makeTurns(turnCount, startedAt), stage, std::move(excluded));
    Corvale::testing::sealedStore().save(session);
    return session;
}

} // namespace Corvale::coordinator_testing

namespace Corvale {

// The coordinator's private state, for tests.
struct AppCoordinatorTestAccess {
    static const std::optional<Platform::Uuid>& activeSessionID(const AppCoordinator& coordinator)
    {
        return coordinator.session_.activeSessionID();
    }
    static const std::set<Platform::Uuid>& excludedTurnIDs(const AppCoordinator& coordinator)
    {
        return coordinator.session_.excludedTurnIDs();
    }
    static void setExcludedTurnIDs(AppCoordinator& coordinator, std::set<Platform::Uuid> ids)
    {
        coordinator.session_.setExcludedTurnIDs(std::move(ids));
    }
    static void setRankedReviewCandidates(AppCoordinator& coordinator, std::vector<CoachingIssue> issues)
    {
        coordinator.reviewLibrary_.setRankedReviewCandidates(std::move(issues));
    }
    static void setDismissedReviewIssueIDs(AppCoordinator& coordinator, std::set<Platform::Uuid> ids)
    {
        coordinator.reviewLibrary_.setDismissedReviewIssueIDs(std::move(ids));
    }
    static std::vector<SpeechTurn> builderTurns(const AppCoordinator& coordinator)
    {
        return coordinator.session_.currentTranscriptTurns();
    }
    static bool hasRecoverableSession(const AppCoordinator& coordinator)
    {
        return coordinator.session_.recoverableSession_.has_value();
    }
    // `session` goes on offer, as a look at the store would have put it.
    static void offerRecovery(AppCoordinator& coordinator, PersistedWorkdaySession session)
    {
        coordinator.session_.offerRecovery(std::move(session));
    }
    // Opens a session at `startedAt` whose builder holds `turns`, as capture
    // would have.
    static void openSession(
        AppCoordinator& coordinator, Platform::json::Date startedAt, const std::vector<SpeechTurn>& turns)
    {
        WorkdaySession& session = coordinator.session_;
        session.setActiveSessionID(Platform::Uuid::random());
        session.setStartedAt(startedAt);
        session.speechTurnBuilder_.restoreSession(startedAt, turns);
    }
    // The open session's builder holds `turns` now, as after more speech or
    // a correction.
    static void restoreBuilderTurns(
        AppCoordinator& coordinator, Platform::json::Date startedAt, const std::vector<SpeechTurn>& turns)
    {
        coordinator.session_.speechTurnBuilder_.restoreSession(startedAt, turns);
    }
};

} // namespace Corvale

namespace Corvale::coordinator_testing {

// An attested coordinator paused in a session begun 20 minutes ago whose
// builder holds `turnCount` turns; nothing is checkpointed yet.
inline std::unique_ptr<AppCoordinator> launchPausedWorkday(CoordinatorEnvironment& environment, int turnCount)
{
    environment.attest();
    auto coordinator = environment.launch();
    const auto start = environment.clock.now() - std::chrono::minutes(20);
    AppCoordinatorTestAccess::openSession(*coordinator, start, makeTurns(turnCount, start));
    CoordinatorState::setWorkdayState(*coordinator, WorkdayState::paused);
    return coordinator;
}

} // namespace Corvale::coordinator_testing
