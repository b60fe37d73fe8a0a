/*
 * Builds test audio for sliding-window streaming: planted word levels, a ramp whose values encode
 * their own sample index, and PCM buffers. SlidingWindowTest drives StreamingAsrManager with
 * scripted transducer models. Its preprocessor hook records which samples each window covered, its
 * encoder hook can fail or block one window until release(), and its decoder hook can fail. The
 * test thread and the hooks share the counters, flags, promises and recorded windows, so every
 * access to them takes mutex_.
 */
#include "SlidingWindowHarness.h"

#include "Murmuro/asr/AsrModels.h"
#include "Murmuro/shared/ModelNames.h"
#include "Murmuro/testing/ScriptedModel.h"
#include "Murmuro/testing/TestFiles.h"

#include <cmath>
#include <stdexcept>

namespace Murmuro::testing {

namespace {

// Samples each planted word fills.
constexpr std::int64_t kHalfFrame = 640;
// Ramp sample i is (i + 1)·2^-20. This is exact in float for indexes below 2^24, so dividing by
// the step recovers the index.
constexpr double kRampStep = 1.0 / (1 << 20);

} // namespace

std::vector<float> wordAudio(std::int64_t sampleCount, const std::vector<PlantedWord>& words)
{
    std::vector<float> samples(static_cast<std::size_t>(sampleCount), 0.0f);
    for (const PlantedWord& word : words) {
        // For example, tokenId 250 gives level 0.05. A later word overwrites any overlap with an
        // earlier one, and each word is clipped at sampleCount.
        const auto level = static_cast<float>(2.0 * word.tokenId / 10000.0);
        for (std::int64_t i = word.sample; i < std::min(sampleCount, word.sample + kHalfFrame); ++i) {
            samples[static_cast<std::size_t>(i)] = level;
        }
    }
    return samples;
}

std::vector<PlantedWord> evenlySpacedWords(int count, std::int64_t first, std::int64_t spacing, int firstId)
{
    std::vector<PlantedWord> words;
    for (int index = 0; index < count; ++index) {
        words.push_back({ first + index * spacing, firstId + index });
    }
    return words;
}

std::string textOf(const std::vector<PlantedWord>& words)
{
    std::string text;
    for (const PlantedWord& word : words) {
        // Space-separated "w<id>" words; for example, ids 3 and 4 give "w3 w4".
        text += (text.empty() ? "w" : " w") + std::to_string(word.tokenId);
    }
    return text;
}

std::vector<float> rampAudio(std::int64_t sampleCount)
{
    std::vector<float> samples(static_cast<std::size_t>(sampleCount));
    for (std::int64_t i = 0; i < sampleCount; ++i) {
        samples[static_cast<std::size_t>(i)] = static_cast<float>(static_cast<double>(i + 1) * kRampStep);
    }
    return samples;
}

Platform::audio::PCMBuffer pcmBuffer(std::span<const float> samples)
{
    // The capacity is at least 1, so an empty span still builds a buffer, with a frame length of
    // 0.
    Platform::audio::PCMBuffer buffer(
        AudioConverter::defaultTargetFormat(), static_cast<std::uint32_t>(std::max<std::size_t>(samples.size(), 1)));
    std::copy(samples.begin(), samples.end(), buffer.floatChannelData()[0]);
    buffer.setFrameLength(static_cast<std::uint32_t>(samples.size()));
    return buffer;
}

SlidingWindowTest::SlidingWindowTest()
    : ModelHubTest("sliding-window")
{
    environment_.set("XDG_DATA_HOME", (sandbox_ / "data").string());
    // A shared future lets the encoder hook keep its own copy to wait on outside the lock.
    released_ = release_.get_future().share();
}

SlidingWindowTest::~SlidingWindowTest()
{
    // Releases first, so an encoder hook still waiting on a held window can return before the
    // manager is destroyed.
    release();
    manager_.reset();
}

TransducerTestModels::Hooks SlidingWindowTest::hooks()
{
    TransducerTestModels::Hooks hooks;
    hooks.preprocessor = [this](const Platform::ml::FeatureProvider& inputs) {
        const auto audio = inputs.featureValue("audio_signal")->multiArrayValue();
        std::int64_t length = audio.count();
        // Trailing zeros are treated as padding. The first value divided by the step, minus 1,
        // gives the window's first ramp index. For example, 1025·2^-20 gives 1024. This is only
        // meaningful for rampAudio input.
        while (length > 0 && audio.value(length - 1) == 0.0) {
            --length;
        }
        const auto start = length > 0 ? std::llround(audio.value(0) / kRampStep) - 1 : 0;
        std::lock_guard lock(mutex_);
        seen_.push_back({ start, start + length });
    };
    hooks.encoder = [this](const Platform::ml::FeatureProvider&) {
        std::shared_future<void> released;
        {
            std::lock_guard lock(mutex_);
            if (failingWindows_ > 0) {
                --failingWindows_;
                throw std::runtime_error("encoder failed");
            }
            // Arming is one-shot: the hook disarms, signals held_, and then waits outside the lock
            // so release() can take the lock.
            if (!holdArmed_) {
                return;
            }
            holdArmed_ = false;
            released = released_;
            held_.set_value();
        }
        released.wait();
    };
    hooks.decoder = [this](const Platform::ml::FeatureProvider&) {
        std::lock_guard lock(mutex_);
        if (failingDecoderRuns_ > 0) {
            --failingDecoderRuns_;
            throw std::runtime_error("decoder failed");
        }
    };
    return hooks;
}

void SlidingWindowTest::start(const StreamingAsrConfig& config, VocabularyBoostingServices services,
    std::optional<std::map<int, std::string>> vocabulary)
{
    manager_ = std::make_unique<StreamingAsrManager>(config, std::move(services));
    updates_ = manager_->transcriptionUpdates();
    manager_->start(
        TransducerTestModels::scripted(hooks(), AsrModelVersion::v3, std::move(vocabulary)), AudioSource::microphone);
}

void SlidingWindowTest::stream(const std::vector<float>& samples, std::int64_t bufferSamples)
{
    // For example, 2500 samples with bufferSamples 1024 are sent as 1024, 1024 and 452.
    for (std::size_t at = 0; at < samples.size(); at += static_cast<std::size_t>(bufferSamples)) {
        const std::size_t count = std::min(samples.size() - at, static_cast<std::size_t>(bufferSamples));
        manager_->streamAudio(pcmBuffer(std::span(samples).subspan(at, count)));
    }
}

StreamingTranscriptionUpdate SlidingWindowTest::nextUpdate()
{
    auto update = updates_->next();
    if (!update) {
        throw std::runtime_error("the update stream ended");
    }
    return *update;
}

void SlidingWindowTest::holdNextWindow()
{
    std::lock_guard lock(mutex_);
    holdArmed_ = true;
}

void SlidingWindowTest::waitUntilHeld()
{
    // A promise yields its future only once, so this can be called once per fixture.
    std::future<void> held;
    {
        std::lock_guard lock(mutex_);
        held = held_.get_future();
    }
    held.wait();
}

void SlidingWindowTest::release()
{
    std::lock_guard lock(mutex_);
    try {
        // A second set_value throws std::future_error. Catching it lets both the test and the
        // destructor call release().
        release_.set_value();
    } catch (const std::future_error&) {
        // Released already.
    }
}

void SlidingWindowTest::failNextWindows(int count)
{
    std::lock_guard lock(mutex_);
    failingWindows_ = count;
}

void SlidingWindowTest::failDecoderRuns(int count)
{
    std::lock_guard lock(mutex_);
    failingDecoderRuns_ = count;
}

std::vector<SlidingWindowTest::SeenWindow> SlidingWindowTest::seenWindows() const
{
    std::lock_guard lock(mutex_);
    return seen_;
}

void SlidingWindowTest::clearSeenWindows()
{
    std::lock_guard lock(mutex_);
    seen_.clear();
}

void prefillTransducerCache()
{
    // Fills the default v3 cache folder with the script models and a vocabulary JSON object keyed
    // by decimal id strings.
    const auto folder = AsrModels::defaultCacheDirectory(AsrModelVersion::v3);
    TransducerTestModels::writeTorchScript(folder);
    Platform::json::Json vocabulary = Platform::json::Json::object();
    for (const auto& [id, token] : TransducerTestModels::vocabulary()) {
        vocabulary[std::to_string(id)] = token;
    }
    writeFile(folder / ModelNames::ASR::vocabularyFile, vocabulary.dump());
}

} // namespace Murmuro::testing
