#pragma once

#include "Murmuro/asr/AsrModels.h"
#include "Murmuro/asr/AudioSource.h"
#include "Murmuro/shared/AppLogger.h"
#include "Murmuro/streaming/StreamingAsrConfig.h"
#include "Murmuro/streaming/StreamingAsrManager.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace Murmuro {

// Several live streams on one set of transducer models: one started
// StreamingAsrManager per AudioSource, all sharing the models the session
// loads once.
//
// Any thread may call it. Its table and models are guarded by a mutex that is
// not held while models load or a manager starts or is cancelled, so two
// overlapping createStream calls for one source both start a manager and the
// later registration wins.
class StreamingAsrSession {
public:
    StreamingAsrSession();
    StreamingAsrSession(const StreamingAsrSession&) = delete;
    StreamingAsrSession& operator=(const StreamingAsrSession&) = delete;

    // Fetches and loads the v3 models unless they are loaded; errors pass
    // through and leave the session without models.
    void initialize();

    // The source's manager: the registered one (whatever `config` says), or
    // a new one started on the shared models, loading them first when
    // needed. Throws the loading or start errors (nothing is registered
    // then), or StreamingAsrError::modelsNotLoaded.
    std::shared_ptr<StreamingAsrManager> createStream(AudioSource source, const StreamingAsrConfig& config);
    std::shared_ptr<StreamingAsrManager> getStream(AudioSource source) const;
    // Forgets the source's manager without ending it.
    void removeStream(AudioSource source);
    std::map<AudioSource, std::shared_ptr<StreamingAsrManager>> activeStreams() const;
    // Cancels every manager, then drops them and the models.
    void cleanup();

    bool hasLoadedModels() const;

private:
    AppLogger logger_;
    mutable std::mutex mutex_;
    std::optional<AsrModels> loadedModels_;
    std::map<AudioSource, std::shared_ptr<StreamingAsrManager>> streams_;
};

} // namespace Murmuro
