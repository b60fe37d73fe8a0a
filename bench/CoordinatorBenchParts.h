#pragma once

#include "Corvale/base/AppExecutors.h"
#include "Corvale/capture/AudioCaptureService.h"
#include "Corvale/practice-speech/KokoroSpeechWorker.h"
#include "Corvale/practice-speech/SpeechPlaybackService.h"
#include "Corvale/storage/AsyncSecureSessionStore.h"
#include "Corvale/storage/ConsentStore.h"
#include "Corvale/storage/LocalDataOwnershipModel.h"
#include "Corvale/testing/FakeAccountModel.h"
#include "Platform/Defaults.h"
#include "Platform/PlatformError.h"
#include "Platform/qt/testing/FakeSystemSpeech.h"
#include "SilentInput.h"

#include <memory>
#include <string>

namespace Corvale::bench {

// The services a benchmarked coordinator is handed besides its transcription
// and review choices: no microphone, no audio output, the production
// settings suite with the privacy setup done. Must not outlive `executors`;
// `benchmark` names the failure of playing audio.
struct CoordinatorBenchParts {
    CoordinatorBenchParts(AppExecutors& executors, const std::string& benchmark)
        : sessionStore(executors.storage)
        , capture([] { return std::make_unique<SilentInput>(); })
        , playback(std::make_shared<KokoroSpeechWorker>(executors.speech),
              [benchmark](const QByteArray&) -> std::unique_ptr<Platform::qt::AudioPlayer> {
                  throw Platform::PlatformError(benchmark, 1, "No audio output.");
              },
              systemSpeech)
        , defaults("com.corvale.app.production")
    {
        ConsentStore::acceptCurrentVersion(defaults);
    }

    AsyncSecureSessionStore sessionStore;
    AudioCaptureService capture;
    Platform::qt::FakeSystemSpeech systemSpeech;
    SpeechPlaybackService playback;
    LocalDataOwnershipModel ownership;
    // No backend, nobody signed in: the local data is this user's.
    const FakeAccountModel account;
    Platform::Defaults defaults;
};

} // namespace Corvale::bench
