// One chunk of StreamingEouAsrManager: mel features, the cache-aware encoder
// (whose caches its state keeps), the decoder and the end-of-utterance
// debounce.

#include "Murmuro/streaming/StreamingEouAsrManager.h"

#include "Murmuro/shared/ASRError.h"

#include <algorithm>

namespace Murmuro {

namespace {

using Platform::ml::DataType;
using Platform::ml::FeatureMap;
using Platform::ml::FeatureProvider;
using Platform::ml::FeatureValue;
using Platform::ml::MultiArray;

// The output when the model gave it as an array.
std::optional<MultiArray> arrayOutput(const FeatureProvider& outputs, const std::string& name)
{
    // Absent outputs and outputs that are not arrays both give nullopt.
    const auto value = outputs.featureValue(name);
    if (!value || value->multiArrayValue().isNull()) {
        return std::nullopt;
    }
    return value->multiArrayValue();
}

// The caches as the encoder takes them, beside the outputs that replace them.
struct CacheFeature {
    const char* input;
    const char* output;
    // A member pointer lets one table read and write the matching field of any Caches value.
    Platform::ml::MultiArray StreamingEouAsrManager::Caches::*cache;
};

// Pairs each encoder cache input with the output that replaces it. Order matters only for
// iteration.
const CacheFeature cacheFeatures[] = {
    { "pre_cache", "new_pre_cache", &StreamingEouAsrManager::Caches::preCache },
    { "cache_last_channel", "new_cache_last_channel", &StreamingEouAsrManager::Caches::cacheLastChannel },
    { "cache_last_time", "new_cache_last_time", &StreamingEouAsrManager::Caches::cacheLastTime },
    { "cache_last_channel_len", "new_cache_last_channel_len", &StreamingEouAsrManager::Caches::cacheLastChannelLen },
};

} // namespace

StreamingEouAsrManager::Caches StreamingEouAsrManager::caches() const
{
    // No chunk may use the state while its caches are copied out of it.
    std::lock_guard processing(processingMutex_);
    Caches caches;
    std::shared_ptr<Platform::ml::ModelState> encoderState;
    {
        std::lock_guard lock(stateMutex_);
        // Before loadModels, caches_ is empty and default arrays are returned.
        caches = caches_.value_or(Caches {});
        encoderState = encoderState_;
    }
    if (encoderState) {
        // Once a state exists, its held inputs replace the values in caches_. Names it does not
        // hold keep the caches_ copy.
        const FeatureMap held = encoderState->heldInputs();
        for (const CacheFeature& feature : cacheFeatures) {
            if (const auto cache = held.find(feature.input); cache != held.end()) {
                caches.*feature.cache = cache->second.multiArrayValue();
            }
        }
    }
    return caches;
}

std::vector<StreamingEouAsrManager::PendingCallback> StreamingEouAsrManager::processChunkAndDecode(
    const std::vector<float>& chunk)
{
    std::shared_ptr<const Platform::ml::Model> encoder;
    std::shared_ptr<RnntDecoder> decoder;
    std::shared_ptr<Platform::ml::ModelState> encoderState;
    FeatureMap inputs;
    {
        std::lock_guard lock(stateMutex_);
        // Checked before any mel work, so a missing model throws with no side effects.
        if (!streamingEncoder_ || !caches_ || !rnntDecoder_) {
            throw ASRError::notInitialized();
        }
        encoder = streamingEncoder_;
        decoder = rnntDecoder_;
        // Runs under stateMutex_, but melProcessor_'s buffers rely on the caller's
        // processingMutex_.
        const NeMoMelSpectrogram::FlatFeatures mel = melProcessor_.computeFlat(chunk, 0);
        MultiArray audioSignal({ 1, NeMoMelSpectrogram::nMels, mel.numFrames }, DataType::float32);
        std::copy(mel.mel.begin(), mel.mel.end(), static_cast<float*>(audioSignal.dataPointer()));
        MultiArray audioLength({ 1 }, DataType::int32);
        audioLength.setValue(0, mel.melLength);
        if (debugFeatures_) {
            debugFeatureBuffer_.insert(debugFeatureBuffer_.end(), mel.mel.begin(), mel.mel.end());
        }
        inputs = {
            { "audio_signal", FeatureValue::withMultiArray(std::move(audioSignal)) },
            { "audio_length", FeatureValue::withMultiArray(std::move(audioLength)) },
        };
        // Only the first chunk after a reset or encoder load sends the caches as inputs. Later
        // chunks rely on the state.
        if (!encoderState_) {
            // The caches cross once, into the state that keeps them.
            encoderState_ = encoder->makeState();
            for (const CacheFeature& feature : cacheFeatures) {
                // Wires each new_* output back into its input for the next prediction.
                encoderState_->carry(feature.output, feature.input);
                inputs.emplace(feature.input, FeatureValue::withMultiArray((*caches_).*feature.cache));
            }
        }
        encoderState = encoderState_;
    }

    // The prediction runs outside stateMutex_. The copied model and state pointers keep them alive
    // even if loadModels replaces them.
    const auto outputs = encoder->prediction(Platform::ml::DictionaryFeatureProvider(std::move(inputs)), *encoderState);
    const std::optional<MultiArray> encoded = arrayOutput(*outputs, "encoded_output");
    if (!encoded) {
        throw ASRError::processingFailed("Missing encoder output");
    }
    // Only the first validOutputLen encoder frames are decoded, for example 4 with ms320. The rest
    // overlap the next chunk.
    const DecodeResult result = decoder->decodeWithEOU(*encoded, 0, 0, chunkSize_.validOutputLen());

    std::vector<PendingCallback> callbacks;
    std::lock_guard lock(stateMutex_);
    accumulatedTokenIds_.insert(accumulatedTokenIds_.end(), result.tokenIds.begin(), result.tokenIds.end());
    // Fires only when tokens were added, and hands over the whole transcript so far, not just the
    // new words.
    if (partialCallback_ && tokenizer_ && !result.tokenIds.empty()) {
        callbacks.push_back({ partialCallback_, transcriptLocked() });
    }
    // Advances by the shift, not the chunk, because overlapping samples are counted only once. The
    // debounce below reads the updated value.
    totalSamplesProcessed_ += chunkSize_.shiftSamples();
    endOfUtteranceDebounceLocked(result, callbacks);
    ++processedChunks_;
    return callbacks;
}

void StreamingEouAsrManager::endOfUtteranceDebounceLocked(
    const DecodeResult& result, std::vector<PendingCallback>& callbacks)
{
    // Any chunk that produces words, or lacks the end-of-utterance token, restarts the debounce.
    if (!result.eouDetected || !result.tokenIds.empty()) {
        // A candidate is an end-of-utterance token without new words.
        eouFirstDetectedAt_.reset();
        return;
    }
    if (!eouFirstDetectedAt_) {
        eouFirstDetectedAt_ = totalSamplesProcessed_;
        logger_.debug("EOU candidate at chunk " + std::to_string(processedChunks_) + ", starting debounce timer");
    }
    // With ms320 and a 640 ms debounce, the first candidate gives 0 and the next gives 320. The
    // third gives (10240 × 1000) / 16000 = 640, which confirms.
    const std::int64_t elapsed = (totalSamplesProcessed_ - *eouFirstDetectedAt_) * 1000 / sampleRate;
    // Once confirmed, the callback does not fire again until reset clears eouDetected_.
    if (elapsed < eouDebounceMs_ || eouDetected_) {
        return;
    }
    eouDetected_ = true;
    logger_.info("EOU confirmed at chunk " + std::to_string(processedChunks_) + " after " + std::to_string(elapsed)
        + "ms silence");
    if (eouCallback_ && tokenizer_) {
        callbacks.push_back({ eouCallback_, transcriptLocked() });
    }
}

} // namespace Murmuro
