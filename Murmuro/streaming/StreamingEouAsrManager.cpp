/*
 * Buffers 16 kHz samples from appendAudio and injectSilence, then decodes them in overlapping
 * chunks of chunkSamples that advance by shiftSamples, passing each chunk to
 * processChunkAndDecode. processingMutex_ lets one chunk, model load or reset run at a time, and
 * stateMutex_ guards the fields briefly. Wherever both are held, processingMutex_ is taken first.
 * Callbacks are gathered while the locks are held and run only after both are released. Consumed
 * samples are tracked by an offset and erased in bulk. A loadModels call, which ends in install,
 * must come before any chunk can be decoded.
 */
#include "Murmuro/streaming/StreamingEouAsrManager.h"

#include "Murmuro/shared/ASRError.h"
#include "Murmuro/shared/ModelNames.h"
#include "Murmuro/streaming/MultiArrayReset.h"
#include "Platform/AtomicFileWriter.h"
#include "Platform/json/Json.h"
#include "Platform/text/NumberText.h"

#include <algorithm>

namespace Murmuro {

namespace {

using Platform::ml::DataType;
using Platform::ml::MultiArray;
using EouModelNames = ModelNames::ParakeetEOU;

// The longest silence one injectSilence call adds, seconds: far beyond any
// end-of-utterance debounce, and 3.8 MB of samples. Longer pauses take
// several calls.
constexpr double kMostSilenceSeconds = 60;

// Filled with zeros so that every reset starts the encoder from the same empty cache.
MultiArray zeroedCache(const MultiArray::Shape& shape, DataType dataType)
{
    MultiArray array(shape, dataType);
    resetMultiArray(array, 0);
    return array;
}

} // namespace

StreamingEouAsrManager::StreamingEouAsrManager(
    Platform::ml::ModelConfiguration configuration, StreamingChunkSize chunkSize, int eouDebounceMs, bool debugFeatures)
    : logger_("StreamingEOU")
    , audioConverter_()
    , configuration_(configuration)
    , chunkSize_(chunkSize)
    , debugFeatures_(debugFeatures)
    , eouDebounceMs_(eouDebounceMs)
{
    logger_.info("Initialized with chunk size: " + std::to_string(chunkSize_.durationMs())
        + "ms, EOU debounce: " + std::to_string(eouDebounceMs_) + "ms");
}

bool StreamingEouAsrManager::eouDetected() const
{
    std::lock_guard lock(stateMutex_);
    return eouDetected_;
}

int StreamingEouAsrManager::eouDebounceMs() const
{
    std::lock_guard lock(stateMutex_);
    return eouDebounceMs_;
}

void StreamingEouAsrManager::setEouDebounceMs(int milliseconds)
{
    std::lock_guard lock(stateMutex_);
    eouDebounceMs_ = milliseconds;
}

void StreamingEouAsrManager::setEouCallback(Callback callback)
{
    std::lock_guard lock(stateMutex_);
    eouCallback_ = std::move(callback);
}

void StreamingEouAsrManager::setPartialCallback(Callback callback)
{
    std::lock_guard lock(stateMutex_);
    partialCallback_ = std::move(callback);
}

void StreamingEouAsrManager::loadModels(const std::filesystem::path& modelDir)
{
    logger_.info("Loading CoreML models from " + modelDir.string() + "...");
    std::lock_guard processing(processingMutex_);
    // Each model loads outside stateMutex_, so readers are not blocked by a slow load. It is
    // stored under the lock and also returned for install.
    const auto load = [&](const std::string& fileName, std::shared_ptr<const Platform::ml::Model>& field) {
        std::shared_ptr<const Platform::ml::Model> model
            = Platform::ml::Model::load(modelDir / fileName, configuration_);
        std::lock_guard lock(stateMutex_);
        field = model;
        return model;
    };
    // Once the encoder is replaced, the old encoder's state must go. The next chunk then makes a
    // new one from caches_.
    load(EouModelNames::encoderFile, streamingEncoder_);
    {
        // A state serves only the encoder that made it.
        std::lock_guard lock(stateMutex_);
        encoderState_.reset();
    }
    auto decoder = load(EouModelNames::decoderFile, decoder_);
    auto joint = load(EouModelNames::jointFile, joint_);
    // If the vocabulary throws, install never runs, so rnntDecoder_, tokenizer_, the caches and
    // the buffer keep their old values.
    install(std::move(decoder), std::move(joint), std::make_shared<const Tokenizer>(modelDir / EouModelNames::vocab));
    logger_.info("Models loaded successfully.");
}

void StreamingEouAsrManager::loadModels(std::shared_ptr<const Platform::ml::Model> streamingEncoder,
    std::shared_ptr<const Platform::ml::Model> decoder, std::shared_ptr<const Platform::ml::Model> joint,
    std::shared_ptr<const Tokenizer> tokenizer)
{
    std::lock_guard processing(processingMutex_);
    {
        std::lock_guard lock(stateMutex_);
        streamingEncoder_ = std::move(streamingEncoder);
        // Decoder and joint are copied, not moved, because install still needs them to build the
        // RnntDecoder.
        decoder_ = decoder;
        joint_ = joint;
    }
    install(std::move(decoder), std::move(joint), std::move(tokenizer));
    logger_.info("Models loaded successfully.");
}

void StreamingEouAsrManager::install(std::shared_ptr<const Platform::ml::Model> decoder,
    std::shared_ptr<const Platform::ml::Model> joint, std::shared_ptr<const Tokenizer> tokenizer)
{
    // The decoder is built before stateMutex_ is taken, so readers wait only for the swap. Tokens
    // and end-of-utterance state are left untouched here.
    auto rnntDecoder = std::make_shared<RnntDecoder>(std::move(decoder), std::move(joint));
    std::lock_guard lock(stateMutex_);
    tokenizer_ = std::move(tokenizer);
    rnntDecoder_ = std::move(rnntDecoder);
    resetStatesLocked();
    clearAudioLocked();
}

void StreamingEouAsrManager::resetStatesLocked()
{
    // pre_cache has preCacheSize mel frames (16 for ms160, 9 otherwise). The other shapes are the
    // same for every chunk size.
    caches_ = Caches {
        zeroedCache({ 1, NeMoMelSpectrogram::nMels, chunkSize_.preCacheSize() }, DataType::float32),
        zeroedCache({ 17, 1, 70, 512 }, DataType::float32),
        zeroedCache({ 17, 1, 512, 8 }, DataType::float32),
        zeroedCache({ 1 }, DataType::int32),
    };
    // The next chunk makes a fresh state seeded from these zeroed arrays.
    encoderState_.reset();
}

void StreamingEouAsrManager::appendAudio(const Platform::audio::PCMBuffer& buffer)
{
    // Conversion runs before any lock is taken; if it throws, the buffer is unchanged.
    append(audioConverter_.resampleBuffer(buffer));
}

void StreamingEouAsrManager::append(std::vector<float> samples)
{
    std::lock_guard lock(stateMutex_);
    audioBuffer_.insert(audioBuffer_.end(), samples.begin(), samples.end());
}

std::string StreamingEouAsrManager::process(const Platform::audio::PCMBuffer& buffer)
{
    appendAudio(buffer);
    decodeBufferedChunks();
    return "";
}

void StreamingEouAsrManager::injectSilence(double seconds)
{
    // The negated test also rejects NaN, since every comparison with it is false.
    if (!(seconds >= 0 && seconds <= kMostSilenceSeconds)) {
        throw ASRError::processingFailed("Silence of " + Platform::text::describe(seconds)
            + "s is not a duration from 0 to " + Platform::text::describe(kMostSilenceSeconds) + "s");
    }
    // Truncated: 0.5 s appends 8000 zeros, while 0.00005 s gives 0.8, which becomes no samples at
    // all.
    append(std::vector<float>(static_cast<std::size_t>(seconds * sampleRate), 0.0f));
}

void StreamingEouAsrManager::decodeBufferedChunks()
{
    // With ms320, 20000 buffered samples decode chunks at 0 and 5120. That leaves 9760, which is
    // fewer than 10080, so the loop returns.
    const auto chunkSamples = static_cast<std::size_t>(chunkSize_.chunkSamples());
    while (true) {
        // Each chunk's callbacks run before the next chunk is taken, with no lock held.
        std::vector<PendingCallback> callbacks;
        {
            std::lock_guard processing(processingMutex_);
            std::vector<float> chunk;
            {
                std::lock_guard lock(stateMutex_);
                // Returning here releases both locks. Samples appended meanwhile are picked up by
                // the next call.
                if (bufferedSamplesLocked() < chunkSamples) {
                    return;
                }
                chunk = headOfAudioLocked(chunkSamples);
            }
            // Only processingMutex_ is held across the models. If this throws, the drop below is
            // skipped and the same chunk stays at the head.
            callbacks = processChunkAndDecode(chunk);
            std::lock_guard lock(stateMutex_);
            // Only the shift is consumed, so the next chunk overlaps this one by chunkSamples
            // minus shiftSamples (4960 for ms320).
            dropAudioLocked(static_cast<std::size_t>(chunkSize_.shiftSamples()));
        }
        run(callbacks);
    }
}

std::string StreamingEouAsrManager::finish()
{
    // Whole chunks first: audio buffered by appendAudio or injectSilence may
    // hold many.
    decodeBufferedChunks();
    std::vector<PendingCallback> callbacks;
    {
        std::lock_guard processing(processingMutex_);
        std::vector<float> chunk;
        {
            std::lock_guard lock(stateMutex_);
            const auto chunkSamples = static_cast<std::size_t>(chunkSize_.chunkSamples());
            // Zero buffered samples means no final chunk and no decoding. Only the transcript is
            // returned.
            if (bufferedSamplesLocked() > 0) {
                if (bufferedSamplesLocked() < chunkSamples) {
                    // The vector grows past the consumed offset: 9760 left with ms320 gains 320
                    // zeros to make one chunk.
                    audioBuffer_.resize(consumedSamples_ + chunkSamples, 0.0f);
                }
                chunk = headOfAudioLocked(chunkSamples);
            }
        }
        if (!chunk.empty()) {
            callbacks = processChunkAndDecode(chunk);
            std::lock_guard lock(stateMutex_);
            // Unlike the shift in decodeBufferedChunks, the final chunk empties the whole buffer.
            clearAudioLocked();
        }
    }
    run(callbacks);
    std::lock_guard lock(stateMutex_);
    if (!tokenizer_) {
        return "";
    }
    std::string transcript = transcriptLocked();
    // Tokens are cleared only after the transcript is built, so a later finish starts a new text.
    accumulatedTokenIds_.clear();
    return transcript;
}

void StreamingEouAsrManager::reset()
{
    // Waiting on processingMutex_ keeps a chunk in progress from writing its results into the
    // cleared state.
    std::lock_guard processing(processingMutex_);
    std::lock_guard lock(stateMutex_);
    clearAudioLocked();
    debugFeatureBuffer_.clear();
    accumulatedTokenIds_.clear();
    eouDetected_ = false;
    eouFirstDetectedAt_.reset();
    totalSamplesProcessed_ = 0;
    // If a cache cannot be allocated, only the caches are left as they were. Everything else above
    // is still cleared.
    try {
        resetStatesLocked();
    } catch (...) {
        // The caches stay as they were; the next chunk carries on with them.
    }
    if (rnntDecoder_) {
        rnntDecoder_->resetState();
    }
    processedChunks_ = 0;
}

void StreamingEouAsrManager::saveDebugFeatures(const std::filesystem::path& url) const
{
    // The JSON is built under the lock, but the file is written after it is released.
    Platform::json::Json dump = Platform::json::Json::object();
    {
        std::lock_guard lock(stateMutex_);
        Platform::json::Json features = Platform::json::Json::array();
        for (const float value : debugFeatureBuffer_) {
            features.push_back(Platform::json::fromFloat(value));
        }
        dump["mel_features"] = std::move(features);
        dump["count"] = debugFeatureBuffer_.size();
    }
    const std::string text = dump.dump(2);
    Platform::AtomicFileWriter::write(url, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    // The logged count is read back from the JSON, so it matches what was written.
    logger_.info("Dumped " + dump["count"].dump() + " features to " + url.string());
}

std::size_t StreamingEouAsrManager::bufferedSamplesLocked() const
{
    // consumedSamples_ never exceeds the buffer size, so this cannot wrap.
    return audioBuffer_.size() - consumedSamples_;
}

std::vector<float> StreamingEouAsrManager::headOfAudioLocked(std::size_t count) const
{
    // Callers check beforehand that count samples are buffered; nothing is checked here.
    const auto head = audioBuffer_.begin() + static_cast<std::ptrdiff_t>(consumedSamples_);
    return { head, head + static_cast<std::ptrdiff_t>(count) };
}

void StreamingEouAsrManager::dropAudioLocked(std::size_t count)
{
    // With ms160 and 2560 held, dropping 1280 gives an offset of 1280, and 2560 ≥ 2560 erases it.
    // With 10000 held, erasing waits until the offset reaches 5120.
    consumedSamples_ += std::min(count, bufferedSamplesLocked());
    // Moving what is left only once the consumed part is at least as long
    // moves each sample a bounded number of times, however much is buffered.
    if (consumedSamples_ * 2 >= audioBuffer_.size()) {
        audioBuffer_.erase(audioBuffer_.begin(), audioBuffer_.begin() + static_cast<std::ptrdiff_t>(consumedSamples_));
        consumedSamples_ = 0;
    }
}

void StreamingEouAsrManager::clearAudioLocked()
{
    audioBuffer_.clear();
    consumedSamples_ = 0;
}

std::string StreamingEouAsrManager::transcriptLocked() const
{
    return tokenizer_ ? tokenizer_->decode(accumulatedTokenIds_) : std::string();
}

void StreamingEouAsrManager::run(const std::vector<PendingCallback>& callbacks)
{
    for (const PendingCallback& pending : callbacks) {
        // Runs on the caller's thread, so a callback may call back into the manager.
        pending.callback(pending.transcript);
    }
}

std::size_t StreamingEouAsrManager::bufferedSampleCount() const
{
    std::lock_guard lock(stateMutex_);
    return bufferedSamplesLocked();
}

std::vector<int> StreamingEouAsrManager::accumulatedTokenIds() const
{
    std::lock_guard lock(stateMutex_);
    return accumulatedTokenIds_;
}

// Includes consumed samples not yet erased, so it can exceed bufferedSampleCount.
std::size_t StreamingEouAsrManager::heldSampleCount() const
{
    std::lock_guard lock(stateMutex_);
    return audioBuffer_.size();
}

int StreamingEouAsrManager::processedChunks() const
{
    std::lock_guard lock(stateMutex_);
    return processedChunks_;
}

std::int64_t StreamingEouAsrManager::totalSamplesProcessed() const
{
    std::lock_guard lock(stateMutex_);
    return totalSamplesProcessed_;
}

} // namespace Murmuro
