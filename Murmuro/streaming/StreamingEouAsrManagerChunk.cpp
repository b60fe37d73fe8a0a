// One chunk of StreamingEouAsrManager: mel features, the cache-aware encoder,
// the decoder and the end-of-utterance debounce.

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
    const auto value = outputs.featureValue(name);
    if (!value || value->multiArrayValue().isNull()) {
        return std::nullopt;
    }
    return value->multiArrayValue();
}

void replaceWithOutput(MultiArray& cache, const FeatureProvider& outputs, const std::string& name)
{
    if (auto replacement = arrayOutput(outputs, name)) {
        cache = std::move(*replacement);
    }
}

} // namespace

std::vector<StreamingEouAsrManager::PendingCallback> StreamingEouAsrManager::processChunkAndDecode(
    const std::vector<float>& chunk)
{
    std::shared_ptr<const Platform::ml::Model> encoder;
    std::shared_ptr<RnntDecoder> decoder;
    FeatureMap inputs;
    {
        std::lock_guard lock(stateMutex_);
        if (!streamingEncoder_ || !caches_ || !rnntDecoder_) {
            throw ASRError::notInitialized();
        }
        encoder = streamingEncoder_;
        decoder = rnntDecoder_;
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
            { "pre_cache", FeatureValue::withMultiArray(caches_->preCache) },
            { "cache_last_channel", FeatureValue::withMultiArray(caches_->cacheLastChannel) },
            { "cache_last_time", FeatureValue::withMultiArray(caches_->cacheLastTime) },
            { "cache_last_channel_len", FeatureValue::withMultiArray(caches_->cacheLastChannelLen) },
        };
    }

    const auto outputs = encoder->prediction(Platform::ml::DictionaryFeatureProvider(std::move(inputs)));
    std::optional<MultiArray> encoded;
    {
        std::lock_guard lock(stateMutex_);
        if (caches_) {
            replaceWithOutput(caches_->preCache, *outputs, "new_pre_cache");
            replaceWithOutput(caches_->cacheLastChannel, *outputs, "new_cache_last_channel");
            replaceWithOutput(caches_->cacheLastTime, *outputs, "new_cache_last_time");
            replaceWithOutput(caches_->cacheLastChannelLen, *outputs, "new_cache_last_channel_len");
        }
        encoded = arrayOutput(*outputs, "encoded_output");
    }
    if (!encoded) {
        throw ASRError::processingFailed("Missing encoder output");
    }
    const DecodeResult result = decoder->decodeWithEOU(*encoded, 0, 0, chunkSize_.validOutputLen());

    std::vector<PendingCallback> callbacks;
    std::lock_guard lock(stateMutex_);
    accumulatedTokenIds_.insert(accumulatedTokenIds_.end(), result.tokenIds.begin(), result.tokenIds.end());
    if (partialCallback_ && tokenizer_ && !result.tokenIds.empty()) {
        callbacks.push_back({ partialCallback_, transcriptLocked() });
    }
    totalSamplesProcessed_ += chunkSize_.shiftSamples();
    endOfUtteranceDebounceLocked(result, callbacks);
    ++processedChunks_;
    return callbacks;
}

void StreamingEouAsrManager::endOfUtteranceDebounceLocked(
    const DecodeResult& result, std::vector<PendingCallback>& callbacks)
{
    if (!result.eouDetected || !result.tokenIds.empty()) {
        // A candidate is an end-of-utterance token without new words.
        eouFirstDetectedAt_.reset();
        return;
    }
    if (!eouFirstDetectedAt_) {
        eouFirstDetectedAt_ = totalSamplesProcessed_;
        logger_.debug("EOU candidate at chunk " + std::to_string(processedChunks_) + ", starting debounce timer");
    }
    const std::int64_t elapsed = (totalSamplesProcessed_ - *eouFirstDetectedAt_) * 1000 / sampleRate;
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
