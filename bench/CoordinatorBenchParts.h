#pragma once

#include "Corvale/base/AppExecutors.h"
#include "Corvale/capture/AudioCaptureService.h"
#include "Corvale/capture/ParakeetWorker.h"
#include "Corvale/capture/SpeechTranscriptionService.h"
#include "Corvale/coordinator/AppCoordinator.h"
#include "Corvale/coordinator/AppCoordinatorServices.h"
#include "Corvale/practice-speech/KokoroSpeechWorker.h"
#include "Corvale/practice-speech/SpeechPlaybackService.h"
#include "Corvale/storage/AsyncSecureSessionStore.h"
#include "Corvale/storage/ConsentStore.h"
#include "Corvale/storage/LocalDataOwnershipModel.h"
#include "Corvale/testing/CoordinatorHarness.h"
#include "Corvale/testing/FakeAccountModel.h"
#include "Corvale/testing/SealedStore.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/PlatformError.h"
#include "Platform/qt/WaitFor.h"
#include "Platform/qt/testing/FakeSystemSpeech.h"
#include "SilentInput.h"

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

namespace Corvale::bench {

// The services a benchmarked coordinator is handed: no microphone, no
// transcription models, no audio output, no backend, the system clock and
// the production settings suite with the privacy setup done. Must not
// outlive `executors`; `benchmark` names the failure of playing audio.
struct CoordinatorBenchParts {
    CoordinatorBenchParts(AppExecutors& executors, const std::string& benchmark)
        : sessionStore(executors.storage, Corvale::testing::sealedStore())
        , capture([] { return std::make_unique<SilentInput>(); })
        , playback(
              std::make_shared<KokoroSpeechWorker>(executors.speech),
              [benchmark](const QByteArray&) -> std::unique_ptr<Platform::qt::AudioPlayer> {
                  throw Platform::PlatformError(benchmark, 1, "No audio output.");
              },
              systemSpeech)
        , defaults("com.corvale.app.production")
        , stores(defaults, Platform::SystemClock::shared())
        , ownership(Corvale::testing::sealedStore(), { stores.coachingPolicy, stores.progressFocus })
        , murmuro(std::make_shared<MurmuroTranscriptionService>(executors.engine,
              std::make_shared<ParakeetWorker>(
                  executors.engine, []() -> ParakeetWorker::Transcriber { throw std::runtime_error("No models."); })))
        , engine(executors.engine)
    {
        stores.consent.acceptCurrentVersion();
    }

    // Anew at each call; a benchmark adds what else it needs (a review pause,
    // an engine for the review) to its copy.
    AppCoordinatorServices services()
    {
        return AppCoordinatorServices {
            .audioCapture = capture,
            .murmuroTranscriptionService = murmuro,
            .makeSpeechTranscriptionService = [&engine = engine]() -> std::shared_ptr<LocalTranscriptionService> {
                return std::make_shared<SpeechTranscriptionService>(engine);
            },
            .speechPlayback = playback,
            .makeBackendReview =
                [] {
                    return std::make_shared<BackendMainReviewModel>(nullptr, nullptr, BackendReviewRunner::Options {});
                },
            .sessionStore = sessionStore,
            .localDataOwnership = ownership,
            .account = account,
            .clock = Platform::SystemClock::shared(),
            .stores = stores,
        };
    }

    AsyncSecureSessionStore sessionStore;
    AudioCaptureService capture;
    Platform::qt::FakeSystemSpeech systemSpeech;
    SpeechPlaybackService playback;
    // No backend, nobody signed in: the local data is this user's.
    const FakeAccountModel account;
    Platform::Defaults defaults;
    AppStores stores;
    LocalDataOwnershipModel ownership;
    // Shared by every coordinator made from these parts, as the composition
    // root shares its one engine-backed service.
    std::shared_ptr<MurmuroTranscriptionService> murmuro;
    Platform::qt::Executor& engine;
};

// Runs the event loop until `coordinator` has finished its startup.
inline void waitUntilStarted(AppCoordinator& coordinator, std::chrono::milliseconds limit)
{
    Platform::qt::waitFor(coordinator_testing::untilStarted(coordinator), limit);
}

} // namespace Corvale::bench
