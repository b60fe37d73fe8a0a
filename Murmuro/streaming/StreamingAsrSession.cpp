/*
 * Keeps a table of started StreamingAsrManager instances keyed by AudioSource, with the v3 models
 * loaded once into loadedModels_. createStream returns a registered manager; otherwise it loads
 * the models if needed, copies them out under the mutex, builds and starts a manager outside the
 * lock, and only then registers it. removeStream and cleanup move managers out of the table first.
 * A manager whose last holder was the table is then destroyed, cancelling and joining its worker,
 * after the mutex is let go.
 */
#include "Murmuro/streaming/StreamingAsrSession.h"

#include "Murmuro/streaming/StreamingAsrError.h"

namespace Murmuro {

StreamingAsrSession::StreamingAsrSession()
    : logger_("StreamingSession")
{
    logger_.info("Created new StreamingAsrSession");
}

void StreamingAsrSession::initialize()
{
    // The check and the load are not one locked step, so overlapping calls may each download and
    // load, and the later assignment wins.
    if (hasLoadedModels()) {
        logger_.info("Models already loaded, skipping initialization");
        return;
    }
    logger_.info("Loading ASR models for session...");
    const auto folder = AsrModels::download(std::nullopt, false, AsrModelVersion::v3);
    AsrModels models = AsrModels::load(folder, std::nullopt, AsrModelVersion::v3);
    {
        std::lock_guard lock(mutex_);
        loadedModels_ = std::move(models);
    }
    logger_.info("ASR models loaded successfully");
}

std::shared_ptr<StreamingAsrManager> StreamingAsrSession::createStream(
    AudioSource source, const StreamingAsrConfig& config)
{
    if (const auto existing = getStream(source)) {
        logger_.warning("Stream already exists for source: " + description(source) + ". Returning existing stream.");
        return existing;
    }
    if (!hasLoadedModels()) {
        initialize();
    }
    std::optional<AsrModels> models;
    {
        std::lock_guard lock(mutex_);
        models = loadedModels_;
    }
    // A cleanup() on another thread can clear the models between the load and this copy; then no
    // manager is made.
    if (!models) {
        throw StreamingAsrError::modelsNotLoaded();
    }
    logger_.info("Creating new stream for source: " + description(source));
    auto manager = std::make_shared<StreamingAsrManager>(config);
    // If start throws, the manager is dropped without being registered.
    manager->start(*models, source);
    std::lock_guard lock(mutex_);
    // Overwrites any manager registered for this source in the meantime, and the table's hold on
    // that one ends here.
    streams_[source] = manager;
    return manager;
}

std::shared_ptr<StreamingAsrManager> StreamingAsrSession::getStream(AudioSource source) const
{
    std::lock_guard lock(mutex_);
    const auto found = streams_.find(source);
    return found == streams_.end() ? nullptr : found->second;
}

void StreamingAsrSession::removeStream(AudioSource source)
{
    // A manager whose last holder was the table ends (and joins its worker)
    // here, outside the lock.
    std::shared_ptr<StreamingAsrManager> removed;
    {
        std::lock_guard lock(mutex_);
        const auto found = streams_.find(source);
        if (found == streams_.end()) {
            return;
        }
        removed = std::move(found->second);
        streams_.erase(found);
    }
    logger_.info("Removed stream for source: " + description(source));
}

std::map<AudioSource, std::shared_ptr<StreamingAsrManager>> StreamingAsrSession::activeStreams() const
{
    std::lock_guard lock(mutex_);
    return streams_;
}

void StreamingAsrSession::cleanup()
{
    logger_.info("Cleaning up StreamingAsrSession...");
    // Iterates a copy, so cancel() runs without the mutex. A stream created meanwhile is not
    // cancelled here, only dropped below.
    for (const auto& [source, manager] : activeStreams()) {
        manager->cancel();
        logger_.info("Cancelled stream for source: " + description(source));
    }
    std::map<AudioSource, std::shared_ptr<StreamingAsrManager>> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(streams_);
        loadedModels_.reset();
    }
    logger_.info("StreamingAsrSession cleanup complete");
}

bool StreamingAsrSession::hasLoadedModels() const
{
    std::lock_guard lock(mutex_);
    return loadedModels_.has_value();
}

} // namespace Murmuro
