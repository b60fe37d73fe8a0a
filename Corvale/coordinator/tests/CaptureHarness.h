#pragma once

#include "Corvale/testing/CoordinatorHarness.h"
#include "Corvale/testing/EventLoopTurns.h"
#include "Corvale/testing/SealedStore.h"
#include "Corvale/testing/TaskGate.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <map>

namespace Corvale::coordinator_testing {

inline const Platform::audio::AudioFormat captureTestFormat(
    Platform::audio::CommonFormat::pcmFormatInt16, 16000, 1, true);

// A default input that starts and whose device the test changes; made on
// the capture thread, where its observers run.
class ControlledInputNode final : public Platform::qt::AudioInputNode {
public:
    explicit ControlledInputNode(std::optional<Device> device)
        : device_(std::move(device))
    {
    }

    std::optional<Platform::audio::AudioFormat> inputFormat() override { return format; }
    void installTap(std::uint32_t, const Platform::audio::AudioFormat&, TapBlock block) override
    {
        tap_ = std::move(block);
    }
    void removeTap() override { tap_ = nullptr; }
    bool hasTap() const override { return tap_ != nullptr; }
    void start() override { running = true; }
    void stop() override { running = false; }
    std::optional<Device> defaultInputDevice() const override
    {
        std::lock_guard lock(mutex_);
        return device_;
    }
    int addConfigurationChangeObserver(std::function<void()> observer) override
    {
        observers_.emplace(nextToken_, std::move(observer));
        return nextToken_++;
    }
    void removeConfigurationChangeObserver(int token) override { observers_.erase(token); }

    // The system's default input becomes `device` and says so.
    void changeDefaultDevice(std::optional<Device> device)
    {
        {
            std::lock_guard lock(mutex_);
            device_ = std::move(device);
        }
        QMetaObject::invokeMethod(
            &context_,
            [this] {
                const auto observers = observers_;
                for (const auto& [token, observer] : observers) {
                    observer();
                }
            },
            Qt::BlockingQueuedConnection);
    }

    bool isRunning()
    {
        bool isRunning = false;
        QMetaObject::invokeMethod(
            &context_, [&] { isRunning = running; }, Qt::BlockingQueuedConnection);
        return isRunning;
    }

    // Set by the test while capture is idle.
    std::optional<Platform::audio::AudioFormat> format = captureTestFormat;

private:
    QObject context_; // lives on the capture thread
    mutable std::mutex mutex_;
    std::optional<Device> device_;
    TapBlock tap_;
    bool running = false;
    std::map<int, std::function<void()>> observers_;
    int nextToken_ = 1;
};

// A transcription service whose start and finish the test holds open, and
// whose run delivers what the test sends.
class ControlledTranscriptionService final : public LocalTranscriptionService {
public:
    explicit ControlledTranscriptionService(Platform::qt::Executor& engine)
        : LocalTranscriptionService(engine)
    {
    }
    ~ControlledTranscriptionService() override { releaseFinish(); }

    // Holds every later start until the gate opens.
    std::shared_ptr<testing::TaskGate> startGate;
    std::exception_ptr startError;
    int starts = 0;
    int stops = 0;

    QCoro::Task<Platform::audio::AudioFormat> start(UpdateHandler onTranscriptUpdate) override
    {
        ++starts;
        // What every start begins with is no stop of the test's interest.
        const int stopsBefore = stops;
        const PendingStart pending = beginStart();
        stops = stopsBefore;
        if (const std::shared_ptr<testing::TaskGate> gate = startGate) {
            co_await gate->wait();
        }
        pending.ensureCurrent();
        if (startError) {
            std::rethrow_exception(startError);
        }
        run_ = openRun(std::move(onTranscriptUpdate), [gate = finishGate_](TranscriptionRun&) { gate->pass(); });
        co_return captureTestFormat;
    }
    void consume(const Platform::audio::PCMBuffer&, Platform::qt::AudioInputTime) override { ++consumed; }

    // Buffers capture handed over.
    std::atomic<int> consumed { 0 };

    // The run's end waits for releaseFinish().
    void holdFinish() { finishGate_->hold(); }
    void releaseFinish() { finishGate_->release(); }

    // Delivers `update` as the running recogniser would, through the GUI
    // thread's event loop.
    void send(TranscriptUpdate update)
    {
        if (const auto run = run_.lock()) {
            run->deliver(update);
        }
        QCoreApplication::processEvents();
    }

protected:
    void closeInput(bool keepingBufferedAudio) override
    {
        if (!keepingBufferedAudio) {
            ++stops;
        }
    }

private:
    std::weak_ptr<TranscriptionRun> run_;
    // Shared with the run's ending job, which waits on an engine thread.
    struct FinishGate {
        std::mutex mutex;
        std::condition_variable released;
        bool held = false;

        void hold()
        {
            std::lock_guard lock(mutex);
            held = true;
        }
        void release()
        {
            {
                std::lock_guard lock(mutex);
                held = false;
            }
            released.notify_all();
        }
        void pass()
        {
            std::unique_lock lock(mutex);
            released.wait(lock, [this] { return !held; });
        }
    };
    std::shared_ptr<FinishGate> finishGate_ = std::make_shared<FinishGate>();
};

// An attested coordinator over an input that captures and transcription
// services under the test's control.
struct CaptureWorkday {
    CoordinatorEnvironment environment;
    std::unique_ptr<AudioCaptureService> capture;
    // Made on the capture thread; valid while `capture` lives. Null with
    // `makeInput`.
    ControlledInputNode* input = nullptr;
    // Set before launch: capture takes this input instead.
    AudioCaptureService::InputFactory makeInput;
    std::vector<std::shared_ptr<ControlledTranscriptionService>> services;
    std::shared_ptr<testing::TaskGate> nextStartGate;
    std::exception_ptr nextStartError;
    MicrophonePermissionState permission = MicrophonePermissionState::authorized;
    std::optional<MicrophonePermissionState> accessAnswer;
    // Holds the microphone prompt open until it is released.
    std::shared_ptr<testing::TaskGate> accessGate;
    int accessRequests = 0;
    // Set before launch: changes what the coordinator is given.
    std::function<void(AppCoordinatorServices&)> adjustServices;
    std::unique_ptr<AppCoordinator> coordinator;

    explicit CaptureWorkday(bool attested = true)
    {
        if (attested) {
            environment.attest();
        }
    }
    ~CaptureWorkday()
    {
        for (const auto& service : services) {
            service->releaseFinish();
        }
        coordinator.reset();
    }

    // A coordinator whose start-up has finished.
    AppCoordinator& launch()
    {
        beginLaunch();
        runTask(untilStarted(*coordinator));
        return *coordinator;
    }

    // A coordinator whose start-up is still under way.
    AppCoordinator& beginLaunch()
    {
        capture = std::make_unique<AudioCaptureService>(
            makeInput ? makeInput : [this]() -> std::unique_ptr<Platform::qt::AudioInputNode> {
                auto node = std::make_unique<ControlledInputNode>(
                    Platform::qt::AudioInputNode::Device { "usb-1", QStringLiteral("USB Microphone") });
                input = node.get();
                return node;
            });
        AppCoordinatorServices base = environment.services();
        AppCoordinatorServices given {
            .audioCapture = *capture,
            .murmuroTranscriptionService = base.murmuroTranscriptionService,
            .makeSpeechTranscriptionService = [this]() -> std::shared_ptr<LocalTranscriptionService> {
                auto service = std::make_shared<ControlledTranscriptionService>(testing::executors().engine);
                service->startGate = nextStartGate;
                service->startError = nextStartError;
                services.push_back(service);
                return service;
            },
            .engine = base.engine,
            .speechPlayback = base.speechPlayback,
            .makeBackendReview = base.makeBackendReview,
            .sessionStore = base.sessionStore,
            .localDataOwnership = base.localDataOwnership,
            .account = base.account,
            .observeAccount = base.observeAccount,
            .clock = base.clock,
            .stores = base.stores,
            .microphonePermission = [this] { return permission; },
            .requestMicrophoneAccess = [this]() -> QCoro::Task<MicrophonePermissionState> {
                ++accessRequests;
                if (const std::shared_ptr<testing::TaskGate> gate = accessGate) {
                    co_await gate->wait();
                }
                co_return accessAnswer.value_or(MicrophonePermissionState::authorized);
            },
            .findMissingMurmuroModels = base.findMissingMurmuroModels,
            .prepareLocalEncryptionKey = base.prepareLocalEncryptionKey,
            .findLocalEncryptionKey = base.findLocalEncryptionKey,
            .findKeyringPrompter = base.findKeyringPrompter,
        };
        if (adjustServices) {
            adjustServices(given);
        }
        coordinator = std::make_unique<AppCoordinator>(std::move(given));
        environment.launched.emplace_back(coordinator.get());
        return *coordinator;
    }

    // The service capture feeds now.
    ControlledTranscriptionService& service() { return *services.back(); }

    // A started capture.
    AppCoordinator& capturing()
    {
        if (!coordinator) {
            launch();
        }
        runTask(coordinator->start());
        EXPECT_EQ(coordinator->workdayState(), WorkdayState::capturing);
        return *coordinator;
    }

    void settleStorage() { environment.settleStorage(); }

    std::optional<PersistedWorkdaySession> checkpoint() const
    {
        const auto& id = AppCoordinatorTestAccess::activeSessionID(*coordinator);
        return id ? Corvale::testing::sealedStore().session(*id) : std::nullopt;
    }

    bool inputRunning() const { return input->isRunning(); }

    // The device change reaches the coordinator through the event loop.
    void changeDefaultDevice(std::optional<Platform::qt::AudioInputNode::Device> device)
    {
        input->changeDefaultDevice(std::move(device));
        QCoreApplication::processEvents();
        settleStorage();
    }
};

// Runs the event loop until `done` holds; false when it still does not
// after kHangGuard.
inline bool processEventsUntil(const std::function<bool()>& done)
{
    return Corvale::testing::eventually(done);
}

inline TranscriptUpdate finalUpdate(std::int64_t startMilliseconds, const QString& text)
{
    return TranscriptUpdate { startMilliseconds, 1500, text, true };
}

inline TranscriptUpdate partialUpdate(std::int64_t startMilliseconds, const QString& text)
{
    return TranscriptUpdate { startMilliseconds, 1500, text, false };
}

} // namespace Corvale::coordinator_testing
