#pragma once

#include "Murmuro/streaming/Qwen3AsrManager.h"
#include "Murmuro/streaming/Qwen3StreamingConfig.h"
#include "Murmuro/streaming/Qwen3StreamingResult.h"
#include "Platform/CancellationToken.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Murmuro {

// A streaming face for the Qwen3 recogniser: audio chunks go into a buffer
// of the newest audio, and whenever enough new audio has come the whole
// buffer is transcribed again; each update replaces the last transcript.
// finish() gives the final transcript and empties the stream.
//
// Calls block their caller and may come from any thread. The lock guards
// the buffer and the counters only and is never held while the recogniser
// runs: an update transcribes a copy of the buffer, other calls may append
// meanwhile, and its duration is read from the live buffer afterwards.
class Qwen3StreamingManager {
public:
    static constexpr std::int64_t maxNewTokens = 512;

    // `asrManager` has its models loaded (or every update fails). The
    // constructor and configure() throw std::invalid_argument for a duration
    // of the configuration that is negative, not finite, or beyond 64 bits of
    // samples; configure() then keeps the configuration it had.
    explicit Qwen3StreamingManager(std::shared_ptr<Qwen3AsrManager> asrManager,
        Qwen3StreamingConfig config = Qwen3StreamingConfig::defaultConfig());

    Qwen3StreamingManager(const Qwen3StreamingManager&) = delete;
    Qwen3StreamingManager& operator=(const Qwen3StreamingManager&) = delete;

    // Applies from the next call; the buffer, transcript and count stay.
    void configure(const Qwen3StreamingConfig& config);
    // Abandons the stream without a final transcript.
    void reset();

    // Appends 16 kHz mono samples and, once at least minAudioSeconds are
    // buffered and chunkSeconds have come since the last update, cuts the
    // buffer to maxAudioSeconds and transcribes it. None when no update was
    // due. The recogniser's errors pass through; the appended samples and
    // the count since the last update then stay, so the next call tries
    // again.
    std::optional<Qwen3StreamingResult> addAudio(
        std::span<const float> samples, const Platform::CancellationToken& token = {});

    // The final transcript: the whole buffer, uncut, transcribed again when
    // audio came since the last update and at least minAudioSeconds are
    // buffered, else the last transcript. Then the stream is reset. A
    // recogniser's error passes through and resets nothing.
    Qwen3StreamingResult finish(const Platform::CancellationToken& token = {});

    std::string currentTranscript() const;
    // Buffered seconds: samples / 16000.
    double currentAudioDuration() const;

private:
    void resetLocked();

    const std::shared_ptr<Qwen3AsrManager> asrManager;
    mutable std::mutex mutex_;
    Qwen3StreamingConfig config;
    std::vector<float> audioBuffer;
    std::string lastTranscript;
    // Seconds since 2001-01-01 UTC of the last successful update; 0 before.
    double lastTranscribeTime = 0.0;
    std::int64_t samplesSinceLastTranscribe = 0;
};

} // namespace Murmuro
