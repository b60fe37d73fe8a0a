/*
 * Keeps a growing buffer of audio and, on each addAudio call, decides under the lock whether an
 * update is due, trims the oldest samples to the configured maximum and copies the buffer. It then
 * runs the recogniser on that copy with the lock released, and takes the lock again to store the
 * text and clear the counter. finish() transcribes once more only when audio arrived since the
 * last update, then resets everything. Every configured duration passes checkedConfig first, so
 * the conversions to sample counts below stay within size_t and int64_t.
 */
#include "Murmuro/streaming/Qwen3StreamingManager.h"

#include "Murmuro/shared/AppLogger.h"
#include "Platform/text/FixedDecimal.h"
#include "Platform/text/Graphemes.h"
#include "Platform/text/NumberText.h"

#include <chrono>
#include <stdexcept>
#include <utility>

namespace Murmuro {

namespace {

using Platform::text::fixedDecimal;

// Held as a double so the conversions between seconds and samples divide in floating point.
constexpr double kQwen3SampleRate = static_cast<double>(Qwen3AsrConfig::sampleRate);

const AppLogger& qwen3StreamingLogger()
{
    static const AppLogger instance("Murmuro", "Qwen3StreamingManager");
    return instance;
}

// Buffer sizes to seconds: 48000 samples at 16000 per second are 3.0 s.
double qwen3SecondsOf(std::size_t samples)
{
    return static_cast<double>(samples) / kQwen3SampleRate;
}

// `seconds` as checkedConfig() lets it through.
std::size_t qwen3SamplesIn(double seconds)
{
    // Truncates toward zero: 1.5 s gives 24000 samples, 0.00001 s gives 0.
    return static_cast<std::size_t>(seconds * kQwen3SampleRate);
}

// Every duration finite, not negative and a sample count that fits 64 bits:
// the buffer arithmetic converts them to sample counts.
const Qwen3StreamingConfig& checkedConfig(const Qwen3StreamingConfig& config)
{
    // Just under 2^63 (about 9.22e18) samples, expressed in seconds: at 16000 samples per second
    // that is 5.75e14 s.
    constexpr double mostSeconds = 9.2e18 / kQwen3SampleRate;
    for (const auto& [name, seconds] :
        { std::pair { "minAudioSeconds", config.minAudioSeconds }, std::pair { "chunkSeconds", config.chunkSeconds },
            std::pair { "maxAudioSeconds", config.maxAudioSeconds } }) {
        // Written negated so that NaN, for which both comparisons are false, is rejected along
        // with negatives and infinity.
        if (!(seconds >= 0 && seconds <= mostSeconds)) {
            throw std::invalid_argument(std::string("Qwen3 streaming ") + name + " must be from 0 to "
                + Platform::text::describe(mostSeconds) + " seconds, got " + Platform::text::describe(seconds));
        }
    }
    // Returns its argument so the constructor can check and copy in one initialiser.
    return config;
}

double qwen3AbsoluteTimeNow()
{
    // Seconds from 1970 to 2001.
    constexpr double referenceDate = 978307200.0;
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() - referenceDate;
}

// Cuts by grapheme clusters, not bytes, so the log preview never splits a multi-byte character or
// combined sequence; text shorter than `count` comes back whole.
std::string qwen3FirstCharacters(const std::string& text, std::size_t count)
{
    std::string prefix;
    const auto characters = Platform::text::graphemeClusters(text);
    for (std::size_t i = 0; i < characters.size() && i < count; ++i) {
        prefix += characters[i];
    }
    return prefix;
}

} // namespace

Qwen3StreamingManager::Qwen3StreamingManager(std::shared_ptr<Qwen3AsrManager> asrManager, Qwen3StreamingConfig config)
    : asrManager(std::move(asrManager))
    , config(checkedConfig(config))
{
}

void Qwen3StreamingManager::configure(const Qwen3StreamingConfig& newConfig)
{
    // Checked before the lock is taken, so a throw leaves the old configuration in place and holds
    // up no other caller.
    checkedConfig(newConfig);
    const std::lock_guard lock(mutex_);
    config = newConfig;
}

void Qwen3StreamingManager::reset()
{
    const std::lock_guard lock(mutex_);
    resetLocked();
}

void Qwen3StreamingManager::resetLocked()
{
    // Caller holds mutex_.
    audioBuffer.clear();
    lastTranscript.clear();
    lastTranscribeTime = 0.0;
    samplesSinceLastTranscribe = 0;
}

std::optional<Qwen3StreamingResult> Qwen3StreamingManager::addAudio(
    std::span<const float> samples, const Platform::CancellationToken& token)
{
    std::vector<float> snapshot;
    std::optional<Qwen3AsrConfig::Language> language;
    {
        const std::lock_guard lock(mutex_);
        audioBuffer.insert(audioBuffer.end(), samples.begin(), samples.end());
        samplesSinceLastTranscribe += static_cast<std::int64_t>(samples.size());
        // With the defaults (min 1 s, chunk 2 s), calls of 8000 samples (0.5 s) reach 32000 new
        // samples, 2.0 s, on the fourth call, and the first update runs then.
        const bool due = config.minAudioSeconds <= qwen3SecondsOf(audioBuffer.size())
            && config.chunkSeconds <= static_cast<double>(samplesSinceLastTranscribe) / kQwen3SampleRate;
        if (!due) {
            return std::nullopt;
        }
        // The oldest samples go: with the 30 s default the cap is 480000, so a 500000-sample
        // buffer loses its first 20000.
        const std::size_t maxSamples = qwen3SamplesIn(config.maxAudioSeconds);
        if (audioBuffer.size() > maxSamples) {
            const std::size_t removed = audioBuffer.size() - maxSamples;
            audioBuffer.erase(audioBuffer.begin(), audioBuffer.begin() + static_cast<std::ptrdiff_t>(removed));
            qwen3StreamingLogger().debug("Trimmed " + std::to_string(removed) + " samples to stay under "
                + fixedDecimal(config.maxAudioSeconds, 6) + "s limit");
        }
        // This copy is what the recogniser reads once the lock is released.
        snapshot = audioBuffer;
        language = config.language;
    }
    // A throw here skips the counter reset below, so the next addAudio is due at once.
    std::string text = asrManager->transcribe(snapshot, language, maxNewTokens, token);

    const std::lock_guard lock(mutex_);
    lastTranscript = text;
    lastTranscribeTime = qwen3AbsoluteTimeNow();
    samplesSinceLastTranscribe = 0;
    // Read from the live buffer, which may already hold samples appended while the recogniser ran.
    const double duration = qwen3SecondsOf(audioBuffer.size());
    qwen3StreamingLogger().debug(
        "Streaming update: " + fixedDecimal(duration, 1) + "s, \"" + qwen3FirstCharacters(text, 50) + "\"");
    return Qwen3StreamingResult { std::move(text), duration, false };
}

Qwen3StreamingResult Qwen3StreamingManager::finish(const Platform::CancellationToken& token)
{
    std::size_t count = 0;
    std::optional<std::vector<float>> snapshot;
    std::optional<Qwen3AsrConfig::Language> language;
    {
        const std::lock_guard lock(mutex_);
        count = audioBuffer.size();
        // Compared in whole samples, where addAudio compares seconds; with no new audio since the
        // last update the stored transcript is reused.
        if (samplesSinceLastTranscribe > 0 && count >= qwen3SamplesIn(config.minAudioSeconds)) {
            snapshot = audioBuffer;
            language = config.language;
        }
    }
    std::optional<std::string> text;
    if (snapshot) {
        text = asrManager->transcribe(*snapshot, language, maxNewTokens, token);
    }

    const std::lock_guard lock(mutex_);
    if (text) {
        lastTranscript = std::move(*text);
    }
    // The duration comes from the count taken before transcription; samples appended meanwhile are
    // cleared by the reset below.
    qwen3StreamingLogger().info("Streaming finished: " + fixedDecimal(qwen3SecondsOf(count), 1) + "s audio");
    // Built before resetLocked clears lastTranscript.
    Qwen3StreamingResult result { lastTranscript, qwen3SecondsOf(count), true };
    resetLocked();
    return result;
}

std::string Qwen3StreamingManager::currentTranscript() const
{
    const std::lock_guard lock(mutex_);
    return lastTranscript;
}

double Qwen3StreamingManager::currentAudioDuration() const
{
    const std::lock_guard lock(mutex_);
    return qwen3SecondsOf(audioBuffer.size());
}

} // namespace Murmuro
