/*
 * Connects a producer and consumer: streamAudio pushes buffers into an input channel, one worker
 * thread started by the first start() reads them in recognitionTask, and updates reach a
 * replaceable output channel through publish(). The work is split across four mutexes. stateMutex_
 * guards transcripts, tokens, buffer and pointers, recogniserCallMutex_ serialises every call into
 * the recogniser, taskMutex_ guards the worker thread, and the update feed has its own. Long
 * calls, recogniser setup and rescoring, run with stateMutex_ released, on copied shared pointers.
 * finish() closes the input, joins the worker and rethrows its failure before building the text.
 */
#include "Murmuro/streaming/StreamingAsrManager.h"

#include "Platform/DescribeException.h"
#include "Platform/text/Graphemes.h"
#include "Platform/text/NumberText.h"

#include <cmath>
#include <utility>

namespace Murmuro {

namespace {

// Far beyond any real window, far below where window arithmetic on sample
// indices could overflow.
constexpr double kLongestDurationSeconds = 1.0e12;

// Seconds to whole samples, truncating: 15 s at 16 kHz gives 240000. NaN, infinity, anything below
// `shortest` and anything above 1e12 s throw invalidConfiguration.
std::int64_t configuredSampleCount(double seconds, const std::string& name, double shortest)
{
    if (!std::isfinite(seconds) || seconds < shortest || seconds > kLongestDurationSeconds) {
        throw StreamingAsrError::invalidConfiguration(name + " must be a finite number of seconds from "
            + Platform::text::describe(shortest) + ", got " + Platform::text::describe(seconds));
    }
    return static_cast<std::int64_t>(seconds * StreamingAsrManager::sampleRate);
}

} // namespace

// Held through a shared_ptr so termination callbacks can reach it by weak_ptr and do nothing once
// the manager is gone.
struct StreamingAsrManager::UpdateFeed {
    std::mutex mutex;
    std::optional<Platform::Channel<StreamingTranscriptionUpdate>::Sender> sender;
    // Which stream `sender` feeds: the termination of an older one must not
    // close the newest.
    std::uint64_t generation = 0;
};

StreamingAsrManager::StreamingAsrManager(
    StreamingAsrConfig config, VocabularyBoostingServices vocabularyBoostingServices)
    : logger_("StreamingASR")
    , audioConverter_(std::nullopt, false)
    , config_(config)
    , chunkSamples_(configuredSampleCount(config.chunkSeconds, "chunkSeconds", 1.0 / sampleRate))
    , leftSamples_(configuredSampleCount(config.leftContextSeconds, "leftContextSeconds", 0))
    , rightSamples_(configuredSampleCount(config.rightContextSeconds, "rightContextSeconds", 0))
    , inputSequence_(inputBuilder_.receiver())
    , updateFeed_(std::make_shared<UpdateFeed>())
    , vocabularyBoosting_(std::make_shared<const VocabularyBoosting>(logger_, std::move(vocabularyBoostingServices)))
{
    using Platform::text::describe;
    logger_.info("Initialized StreamingAsrManager with config: chunk=" + describe(config_.chunkSeconds)
        + "s left=" + describe(config_.leftContextSeconds) + "s right=" + describe(config_.rightContextSeconds) + "s");
}

StreamingAsrManager::~StreamingAsrManager()
{
    // Cancelling first ends the input channel the worker reads from; the join then waits for the
    // worker to return.
    cancel();
    std::lock_guard task(taskMutex_);
    if (recognizerTask_.joinable()) {
        recognizerTask_.join();
    }
}

void StreamingAsrManager::configureVocabularyBoosting(const CustomVocabularyContext& vocabulary,
    const CtcModels& ctcModels, const std::optional<VocabularyRescorer::Config>& config)
{
    std::shared_ptr<const VocabularyBoosting> current;
    {
        std::lock_guard lock(stateMutex_);
        current = vocabularyBoosting_;
    }
    // Building the rescorer reads the tokenizer files: not under the lock.
    auto configured = std::make_shared<VocabularyBoosting>(*current);
    // Copy-on-write: the copy is configured and then swapped in, so readers holding the old
    // pointer keep an unchanged object. Concurrent calls each start from what they read, and the
    // last swap wins.
    configured->configureVocabularyBoosting(vocabulary, ctcModels, config);
    std::lock_guard lock(stateMutex_);
    vocabularyBoosting_ = std::move(configured);
}

std::shared_ptr<const VocabularyBoosting> StreamingAsrManager::vocabularyBoosting() const
{
    std::lock_guard lock(stateMutex_);
    return vocabularyBoosting_;
}

void StreamingAsrManager::start(AudioSource source)
{
    logger_.info("Starting streaming ASR engine for source: " + description(source) + "...");
    // Blocks on downloading and loading the version 3 models before anything else starts.
    const auto folder = AsrModels::download(std::nullopt, false, AsrModelVersion::v3);
    const AsrModels models = AsrModels::load(folder, std::nullopt, AsrModelVersion::v3);
    start(models, source);
}

void StreamingAsrManager::start(const AsrModels& models, AudioSource source)
{
    logger_.info("Starting streaming ASR engine with pre-loaded models for source: " + description(source) + "...");
    // Each start builds a fresh recogniser; the old one lives on while any copy of its pointer
    // does.
    auto recogniser = std::make_shared<AsrManager>(ASRConfig::defaultConfig());
    {
        std::lock_guard lock(stateMutex_);
        audioSource_ = source;
        asrManager_ = recogniser;
    }
    {
        std::lock_guard call(recogniserCallMutex_);
        // Setup holds only the call lock, so readers of the state are not held up by model
        // loading.
        recogniser->initialize(models);
        recogniser->resetDecoderState(source);
    }
    {
        std::lock_guard lock(stateMutex_);
        // Cleared after the decoder reset, so the token list begins with the new recogniser.
        accumulatedTokens_.clear();
    }
    {
        // The input has one consumer: a second start keeps the running worker,
        // which goes on with the new recogniser.
        std::lock_guard task(taskMutex_);
        if (!taskStarted_) {
            taskStarted_ = true;
            // The worker gets this and its own copy of the input receiver; the destructor joins
            // it.
            recognizerTask_ = std::jthread([this, input = inputSequence_] { recognitionTask(input); });
        }
    }
    logger_.info("Streaming ASR engine started successfully");
}

void StreamingAsrManager::streamAudio(Platform::audio::PCMBuffer buffer)
{
    // Only hands the buffer to the input channel; recognition happens on the worker.
    inputBuilder_.yield(std::move(buffer));
}

StreamingAsrManager::UpdateStream StreamingAsrManager::transcriptionUpdates()
{
    using Channel = Platform::Channel<StreamingTranscriptionUpdate>;
    Channel::Sender sender;
    // Each call makes a new channel and replaces the previous subscriber, whose channel ends when
    // `replaced` is destroyed.
    UpdateStream stream = sender.receiver();
    std::optional<Channel::Sender> replaced;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(updateFeed_->mutex);
        replaced = std::exchange(updateFeed_->sender, sender);
        // The generation identifies this sender to its own termination callback.
        generation = ++updateFeed_->generation;
    }
    sender.setOnTermination([feed = std::weak_ptr<UpdateFeed>(updateFeed_), generation](Platform::ChannelTermination) {
        const auto strong = feed.lock();
        if (!strong) {
            return;
        }
        std::optional<Channel::Sender> ended;
        std::lock_guard lock(strong->mutex);
        // A different generation means a newer subscriber has taken over, and its sender is left
        // alone. `ended` is declared before the guard, so the old sender is destroyed after the
        // lock is released.
        if (strong->generation == generation) {
            ended = std::exchange(strong->sender, std::nullopt);
        }
    });
    // `replaced` goes here, outside the feed's lock: its channel ends with it.
    return stream;
}

void StreamingAsrManager::publish(StreamingTranscriptionUpdate update)
{
    std::optional<Platform::Channel<StreamingTranscriptionUpdate>::Sender> sender;
    {
        std::lock_guard lock(updateFeed_->mutex);
        // Copied so that yield runs outside the feed lock; with no subscriber the update is
        // dropped.
        sender = updateFeed_->sender;
    }
    if (sender) {
        sender->yield(std::move(update));
    }
}

void StreamingAsrManager::finishUpdates()
{
    std::optional<Platform::Channel<StreamingTranscriptionUpdate>::Sender> sender;
    {
        std::lock_guard lock(updateFeed_->mutex);
        sender = updateFeed_->sender;
    }
    if (sender) {
        sender->finish();
    }
}

std::string StreamingAsrManager::finish()
{
    logger_.info("Finishing streaming ASR...");
    // Ending the input lets the worker work through what it holds; the join waits for that.
    inputBuilder_.finish();
    {
        std::lock_guard task(taskMutex_);
        if (recognizerTask_.joinable()) {
            recognizerTask_.join();
        }
    }
    // Read after the join, which orders it after the worker's write.
    if (taskError_) {
        logger_.error("Recognition task failed: " + Platform::describeException(taskError_));
        std::rethrow_exception(taskError_);
    }
    std::string text = finalText();
    logger_.info(
        "Final transcription: " + std::to_string(Platform::text::graphemeClusters(text).size()) + " characters");
    return text;
}

std::string StreamingAsrManager::finalText()
{
    std::shared_ptr<AsrManager> recogniser;
    std::vector<int> tokens;
    {
        std::lock_guard lock(stateMutex_);
        // Re-decoding is skipped when boosting is configured, or when there is no recogniser or no
        // tokens; the text is then the confirmed and volatile parts joined.
        if (vocabularyBoosting_->isConfigured() || !asrManager_ || accumulatedTokens_.empty()) {
            return joined(confirmedTranscript_, volatileTranscript_);
        }
        recogniser = asrManager_;
        tokens = accumulatedTokens_;
    }
    std::lock_guard call(recogniserCallMutex_);
    // Called with an empty second argument; only the text of the result is kept.
    return recogniser->convertTokensWithExistingTimings(tokens, {}).text;
}

void StreamingAsrManager::reset()
{
    std::shared_ptr<AsrManager> recogniser;
    AudioSource source = AudioSource::microphone;
    {
        std::lock_guard lock(stateMutex_);
        volatileTranscript_.clear();
        confirmedTranscript_.clear();
        processedChunks_ = 0;
        sampleBuffer_.clear();
        bufferStartIndex_ = 0;
        nextWindowCenterStart_ = 0;
        recogniser = asrManager_;
        source = audioSource_;
    }
    // The decoder reset runs outside stateMutex_, under the call lock, like every recogniser call.
    if (recogniser) {
        std::lock_guard call(recogniserCallMutex_);
        recogniser->resetDecoderState(source);
    }
    {
        std::lock_guard lock(stateMutex_);
        // Tokens are cleared again after the decoder reset, and the source is read again, since
        // the worker or another start may have changed them meanwhile.
        accumulatedTokens_.clear();
        source = audioSource_;
    }
    logger_.info("StreamingAsrManager reset for source: " + description(source));
}

void StreamingAsrManager::cancel()
{
    // Does not join the worker; finish or the destructor does that.
    inputBuilder_.cancel();
    finishUpdates();
    logger_.info("StreamingAsrManager cancelled");
}

AudioSource StreamingAsrManager::source() const
{
    std::lock_guard lock(stateMutex_);
    return audioSource_;
}

std::string StreamingAsrManager::volatileTranscript() const
{
    std::lock_guard lock(stateMutex_);
    return volatileTranscript_;
}

std::string StreamingAsrManager::confirmedTranscript() const
{
    std::lock_guard lock(stateMutex_);
    return confirmedTranscript_;
}

std::size_t StreamingAsrManager::retainedSampleCount() const
{
    std::lock_guard lock(stateMutex_);
    return sampleBuffer_.size();
}

std::vector<int> StreamingAsrManager::applyGlobalFrameOffset(std::vector<int> frames, std::int64_t windowStartSample)
{
    // Integer division: a window starting at sample 256000 shifts every frame by 200, while one
    // starting at 1279 gives 0 and the frames come back unchanged.
    const auto offset = static_cast<int>(windowStartSample / 1280);
    if (offset == 0) {
        return frames;
    }
    for (int& frame : frames) {
        frame += offset;
    }
    return frames;
}

} // namespace Murmuro
