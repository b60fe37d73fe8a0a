// How StreamingAsrManager carries on after a buffer or a window failed.

#include "Murmuro/streaming/StreamingAsrManager.h"

#include "Platform/DescribeException.h"

namespace Murmuro {

// Only a modelProcessingFailed error leads to any action, a decoder reset. Every other kind is
// just logged, and either way the caller goes on with the next buffer or window.
void StreamingAsrManager::attemptErrorRecovery(const StreamingAsrError& error)
{
    logger_.warning(std::string("Attempting error recovery for: ") + error.what());
    using Kind = StreamingAsrError::Kind;
    switch (error.kind()) {
    case Kind::streamAlreadyExists:
        logger_.error("Stream already exists - cannot recover automatically");
        return;
    case Kind::audioBufferProcessingFailed:
        logger_.info("Recovering from audio buffer error");
        return;
    case Kind::audioConversionFailed:
        logger_.info("Recovering from audio conversion error");
        return;
    case Kind::modelProcessingFailed:
        logger_.info("Recovering from model processing error - resetting decoder state");
        resetDecoderForRecovery();
        return;
    case Kind::invalidConfiguration:
        logger_.error("Configuration error cannot be recovered automatically");
        return;
    case Kind::modelsNotLoaded:
        logger_.error("Models not loaded - cannot recover automatically");
        return;
    case Kind::bufferOverflow:
        logger_.info("Buffer overflow handled automatically");
        return;
    }
}

void StreamingAsrManager::resetDecoderForRecovery()
{
    // The recogniser and source are copied under the state lock so that lock is not held through
    // the reset or a model download. Without a recogniser, as before start(), nothing is done.
    std::shared_ptr<AsrManager> recogniser;
    AudioSource source = AudioSource::microphone;
    {
        std::lock_guard lock(stateMutex_);
        recogniser = asrManager_;
        source = audioSource_;
    }
    if (!recogniser) {
        return;
    }
    try {
        // When called from recognise()'s handler, that window's call lock was already released as
        // its try block unwound, so taking it here cannot deadlock.
        std::lock_guard call(recogniserCallMutex_);
        recogniser->resetDecoderState(source);
        logger_.info("Successfully reset decoder state during error recovery");
        return;
    } catch (...) {
        logger_.error("Failed to reset decoder state during recovery: " + Platform::describeCurrentException());
    }
    try {
        // Reached only when the reset threw. It fetches and loads the v3 models and builds a
        // recogniser with the default ASR configuration, all on the calling thread, which is the
        // worker when a window failed.
        const auto folder = AsrModels::download(std::nullopt, false, AsrModelVersion::v3);
        const AsrModels models = AsrModels::load(folder, std::nullopt, AsrModelVersion::v3);
        auto rebuilt = std::make_shared<AsrManager>(ASRConfig::defaultConfig());
        rebuilt->initialize(models);
        {
            std::lock_guard lock(stateMutex_);
            // Swapped in whole, so a window that already copied the old pointer finishes on it.
            asrManager_ = std::move(rebuilt);
        }
        logger_.info("Successfully reinitialized ASR manager during error recovery");
    } catch (...) {
        logger_.error("Failed to reinitialize ASR manager during recovery: " + Platform::describeCurrentException());
    }
}

} // namespace Murmuro
