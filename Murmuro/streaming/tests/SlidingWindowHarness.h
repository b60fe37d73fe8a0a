#pragma once

#include "Murmuro/streaming/StreamingAsrManager.h"
#include "Murmuro/testing/ModelHubTest.h"
#include "Murmuro/testing/SystemLogRecorder.h"
#include "Murmuro/testing/TransducerTestModels.h"
#include "Platform/audio/PCMBuffer.h"

#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Murmuro::testing {

// A word of level-coded audio at a stream sample that is a multiple of 640:
// its level, doubled, fills the 640 samples from there, so every window
// starting on a multiple of 640 (all the configurations' windows do) has one
// encoder frame whose mean reads the token.
struct PlantedWord {
    std::int64_t sample = 0;
    int tokenId = 0;
};

std::vector<float> wordAudio(std::int64_t sampleCount, const std::vector<PlantedWord>& words);
// One word every `spacing` samples from `first`, ids counting up from
// `firstId`.
std::vector<PlantedWord> evenlySpacedWords(int count, std::int64_t first, std::int64_t spacing, int firstId);
// "w<id> w<id> ..." as the level-coded vocabulary spells the words.
std::string textOf(const std::vector<PlantedWord>& words);

// Sample i holds (i + 1) / 2^20, so a window's own samples tell where in
// the stream it lies.
std::vector<float> rampAudio(std::int64_t sampleCount);

Platform::audio::PCMBuffer pcmBuffer(std::span<const float> samples);

// Writes the generated v3 transducer set into the default model cache.
void prefillTransducerCache();

// A sliding-window manager on a real recogniser over the scripted level-coded
// v3 models, whose hooks record the windows, can hold one in flight and can
// fail one. The model cache ($XDG_DATA_HOME) is a sandbox folder, the model
// hub a loopback server.
class SlidingWindowTest : public ModelHubTest {
protected:
    // A window as the preprocessor saw it, read off ramp audio.
    struct SeenWindow {
        std::int64_t start = 0;
        std::int64_t end = 0;
        bool operator==(const SeenWindow&) const = default;
    };

    SlidingWindowTest();
    ~SlidingWindowTest() override;

    // Started on the scripted models, which spell tokens with `vocabulary`
    // (TransducerTestModels' "▁w<id>" when none is given).
    void start(const StreamingAsrConfig& config,
        VocabularyBoostingServices services = VocabularyBoostingServices::standard(),
        std::optional<std::map<int, std::string>> vocabulary = std::nullopt);
    // In buffers of `bufferSamples`.
    void stream(const std::vector<float>& samples, std::int64_t bufferSamples = 1600);
    StreamingTranscriptionUpdate nextUpdate();

    // The next window to reach the encoder waits there until release().
    void holdNextWindow();
    void waitUntilHeld();
    void release();
    // The encoder fails the next `count` windows.
    void failNextWindows(int count);
    // The decoder model fails its next `count` runs.
    void failDecoderRuns(int count);

    std::vector<SeenWindow> seenWindows() const;
    void clearSeenWindows();

    SystemLogRecorder log_ { "StreamingASR" };
    std::unique_ptr<StreamingAsrManager> manager_;
    std::optional<StreamingAsrManager::UpdateStream> updates_;

private:
    TransducerTestModels::Hooks hooks();

    mutable std::mutex mutex_;
    std::vector<SeenWindow> seen_;
    bool holdArmed_ = false;
    std::promise<void> held_;
    std::shared_future<void> released_;
    std::promise<void> release_;
    int failingWindows_ = 0;
    int failingDecoderRuns_ = 0;
};

} // namespace Murmuro::testing
