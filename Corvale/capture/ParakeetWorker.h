#pragma once

#include "Murmuro/asr/AsrModels.h"
#include "Platform/CancellationToken.h"

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Corvale {

// Owns the one transducer recogniser of the live transcription: prepares it
// once per process and runs the chunks of every run on it, one at a time.
//
// Thread-safe. Both operations block (loading models, recognising), so call
// them off the GUI thread.
class ParakeetWorker {
public:
    // Recognises 16 kHz mono samples (at least one second) and returns the
    // text. Throws the recogniser's errors, and Platform::CancellationError
    // when the token is cancelled along the way.
    using Transcriber = std::function<std::string(
        const std::vector<float>& samples, const Platform::CancellationToken& cancellation)>;
    // Makes the recogniser ready, or throws why it cannot.
    using Preparation = std::function<Transcriber()>;

    // Over the models in the application's resources.
    ParakeetWorker();
    explicit ParakeetWorker(Preparation preparation);

    ParakeetWorker(const ParakeetWorker&) = delete;
    ParakeetWorker& operator=(const ParakeetWorker&) = delete;

    // An engine recogniser with its default configuration over the set that
    // `loadModels` yields; microphone audio goes through its microphone
    // decoder state.
    static Preparation recognizerPreparation(std::function<Murmuro::AsrModels()> loadModels);

    // Returns at once when the recogniser is ready. Concurrent callers share
    // one preparation and its outcome; a failed preparation is forgotten, so
    // the next call tries again from the beginning.
    void prepare();

    // The recognised text; none while no recogniser is ready. Throws what the
    // recogniser throws.
    std::optional<std::string> transcribe(
        const std::vector<float>& samples, const Platform::CancellationToken& cancellation = {});

private:
    using Recognizer = std::shared_ptr<const Transcriber>;

    Recognizer manager() const;

    const Preparation preparation_;
    mutable std::mutex lock_;
    Recognizer manager_; // guarded by lock_
    std::optional<std::shared_future<Recognizer>> preparationTask_; // guarded by lock_
    // The recogniser keeps per-call state: one recognition at a time, never
    // under lock_, so prepare() is never held up by a running chunk.
    std::mutex recognition_;
};

} // namespace Corvale
