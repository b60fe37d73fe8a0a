// The two streaming recognisers' own work, on models that cost next to
// nothing, so what is measured is the recognisers' bookkeeping.
//
// slidingWindowPerWindow: StreamingAsrManager with the default configuration
// on the scripted level-coded transducer, fed 15 s of audio (one window's new
// audio) in 0.1 s buffers per iteration, waiting for the window's update.
// Reported per window: the whole ("window_ms"), the recogniser call on the
// same 27 s window made directly ("recogniser_call_ms"), and the manager's
// own work between them ("own_ms").
//
// slidingWindowRetainedPeak: an hour of audio through the same manager; the
// largest sample buffer it held at any window ("peak_retained_samples") beside
// L + C + R of the configuration ("window_samples_l_c_r").
//
// eouOwnWorkPerChunk: StreamingEouAsrManager (160 ms chunks) on models that
// answer at once (blank everywhere), one 80 ms shift of audio per call:
// mel features, encoder inputs, cache bookkeeping and decoding, with the heap
// allocations that takes, beside the 80 ms of audio a chunk advances.
//
// eouFinishAfterBulkAppend/<minutes>: the same recogniser with 1,600 ms
// chunks (25,600 samples of shift) and the same models; 1, 10 and 60 minutes
// of audio appended in one appendAudio call (not timed), then finish()
// decodes every chunk of it (timed). Reported beside the time: the chunks
// decoded and the processor time of finish() per chunk, which stays flat
// when draining the buffer costs the same per chunk however much is
// buffered.

#include "HeapAllocationCount.h"
#include "Murmuro/streaming/StreamingAsrManager.h"
#include "Murmuro/streaming/StreamingEouAsrManager.h"
#include "Murmuro/testing/ScriptedModel.h"
#include "Murmuro/testing/TransducerTestModels.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <string>

namespace {

using Murmuro::testing::ScriptedModel;
using Murmuro::testing::TransducerTestModels;
using Platform::ml::DataType;
using Platform::ml::FeatureMap;
using Platform::ml::FeatureValue;

constexpr std::int64_t kBufferSamples = 1600;

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void streamSilence(Murmuro::StreamingAsrManager& manager, std::int64_t samples)
{
    const Platform::audio::AudioFormat format = Murmuro::AudioConverter::defaultTargetFormat();
    for (std::int64_t at = 0; at < samples; at += kBufferSamples) {
        Platform::audio::PCMBuffer buffer(format, kBufferSamples);
        buffer.setFrameLength(static_cast<std::uint32_t>(std::min(kBufferSamples, samples - at)));
        manager.streamAudio(std::move(buffer));
    }
}

// Sums the recogniser-call times the manager reports in its window lines
// ("Window 3 [...]: '' in 0.004s").
class RecogniserCallTimes {
public:
    RecogniserCallTimes()
    {
        Murmuro::AppLogger::setSystemLogSink({
            [](const std::string&, const std::string& category, Murmuro::AppLogger::SystemLogType) {
                return category == "StreamingASR";
            },
            [this](
                const std::string&, const std::string&, Murmuro::AppLogger::SystemLogType, const std::string& message) {
                const auto at = message.rfind(" in ");
                if (message.starts_with("Window ") && at != std::string::npos) {
                    std::lock_guard lock(mutex_);
                    seconds_ += std::stod(message.substr(at + 4));
                    ++windows_;
                }
            },
        });
    }
    ~RecogniserCallTimes() { Murmuro::AppLogger::setSystemLogSink({}); }

    void clear()
    {
        std::lock_guard lock(mutex_);
        seconds_ = 0;
        windows_ = 0;
    }
    double meanMilliseconds() const
    {
        std::lock_guard lock(mutex_);
        return windows_ == 0 ? 0 : seconds_ * 1000.0 / windows_;
    }

private:
    mutable std::mutex mutex_;
    double seconds_ = 0;
    int windows_ = 0;
};

void slidingWindowPerWindow(benchmark::State& state)
{
    RecogniserCallTimes calls;
    const auto config = Murmuro::StreamingAsrConfig::defaultConfig();
    Murmuro::StreamingAsrManager manager(config);
    auto updates = manager.transcriptionUpdates();
    manager.start(TransducerTestModels::scripted());
    // The first window is shorter; from the second on each is 27 s.
    streamSilence(manager, 512000);
    updates.next();
    updates.next();
    calls.clear();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        streamSilence(manager, 240000);
        benchmark::DoNotOptimize(updates.next());
        seconds += secondsSince(start);
    }
    const double window = seconds * 1000.0 / static_cast<double>(state.iterations());
    state.counters["window_ms"] = window;
    state.counters["recogniser_call_ms"] = calls.meanMilliseconds();
    state.counters["own_ms"] = window - calls.meanMilliseconds();
    manager.cancel();
}

void slidingWindowRetainedPeak(benchmark::State& state)
{
    const auto config = Murmuro::StreamingAsrConfig::defaultConfig();
    for (auto _ : state) {
        std::atomic<std::size_t> peak { 0 };
        Murmuro::StreamingAsrManager manager(config);
        TransducerTestModels::Hooks hooks;
        hooks.preprocessor = [&](const Platform::ml::FeatureProvider&) {
            const std::size_t held = manager.retainedSampleCount();
            std::size_t seen = peak.load();
            while (held > seen && !peak.compare_exchange_weak(seen, held)) { }
        };
        manager.start(TransducerTestModels::scripted(hooks));
        streamSilence(manager, 3600LL * 16000);
        manager.finish();
        state.counters["peak_retained_samples"] = static_cast<double>(peak.load());
    }
    state.counters["window_samples_l_c_r"]
        = (config.leftContextSeconds + config.chunkSeconds + config.rightContextSeconds) * 16000;
}

std::shared_ptr<ScriptedModel> fixedAnswer(FeatureMap outputs)
{
    return std::make_shared<ScriptedModel>([outputs](const Platform::ml::FeatureProvider&) { return outputs; });
}

// An end-of-utterance recogniser on models that answer at once: blank for
// every encoder frame.
void loadBlankModels(Murmuro::StreamingEouAsrManager& manager)
{
    const auto array = [](const Platform::ml::MultiArray::Shape& shape, double value, DataType type) {
        return FeatureValue::withMultiArray(ScriptedModel::filledArray(shape, value, type));
    };
    const Murmuro::StreamingChunkSize chunkSize = manager.chunkSize();
    const auto encoder = fixedAnswer({
        { "encoded_output", array({ 1, 512, chunkSize.validOutputLen() }, 0.1, DataType::float32) },
        { "new_pre_cache", array({ 1, 128, chunkSize.preCacheSize() }, 0, DataType::float32) },
        { "new_cache_last_channel", array({ 17, 1, 70, 512 }, 0, DataType::float32) },
        { "new_cache_last_time", array({ 17, 1, 512, 8 }, 0, DataType::float32) },
        { "new_cache_last_channel_len", array({ 1 }, 0, DataType::int32) },
    });
    const auto decoder = fixedAnswer({
        { "decoder", array({ 1, 640, 1 }, 0, DataType::float32) },
        { "h_out", array({ 1, 1, 640 }, 0, DataType::float32) },
        { "c_out", array({ 1, 1, 640 }, 0, DataType::float32) },
    });
    const auto joint = fixedAnswer({ { "token_id", array({ 1 }, 1026, DataType::int32) } });
    manager.loadModels(encoder, decoder, joint, nullptr);
}

void eouOwnWorkPerChunk(benchmark::State& state)
{
    Murmuro::StreamingEouAsrManager manager({}, Murmuro::StreamingChunkSize::ms160, 1280, false);
    loadBlankModels(manager);
    Platform::audio::PCMBuffer shift(Murmuro::AudioConverter::defaultTargetFormat(), 1280);
    shift.setFrameLength(1280);
    manager.process(shift);
    manager.process(shift);
    const std::int64_t allocationsBefore = bench::heapAllocationCount();
    for (auto _ : state) {
        benchmark::DoNotOptimize(manager.process(shift));
    }
    state.counters["allocations_per_chunk"] = static_cast<double>(bench::heapAllocationCount() - allocationsBefore)
        / static_cast<double>(state.iterations());
    state.counters["audio_ms_per_chunk"] = 80;
}

// The calling thread's processor time: what finish() itself costs, however
// busy the machine is.
double threadCpuSeconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void eouFinishAfterBulkAppend(benchmark::State& state)
{
    const auto samples = static_cast<std::uint32_t>(state.range(0) * 60 * 16000);
    Murmuro::StreamingEouAsrManager manager({}, Murmuro::StreamingChunkSize::ms1600, 1280, false);
    loadBlankModels(manager);
    double finishSeconds = 0;
    int chunks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        manager.reset();
        {
            Platform::audio::PCMBuffer audio(Murmuro::AudioConverter::defaultTargetFormat(), samples);
            audio.setFrameLength(samples);
            manager.appendAudio(audio);
        }
        state.ResumeTiming();
        const double start = threadCpuSeconds();
        benchmark::DoNotOptimize(manager.finish());
        finishSeconds += threadCpuSeconds() - start;
        chunks += manager.processedChunks();
    }
    state.counters["chunks"] = static_cast<double>(chunks) / static_cast<double>(state.iterations());
    state.counters["ms_per_chunk"] = finishSeconds * 1000 / chunks;
}

BENCHMARK(slidingWindowPerWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(slidingWindowRetainedPeak)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(eouOwnWorkPerChunk)->Unit(benchmark::kMicrosecond);
BENCHMARK(eouFinishAfterBulkAppend)->Arg(1)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
