/*
 * Tests AudioStream, which keeps written samples in a bounded buffer and cuts them into
 * fixed-length chunks that advance by a hop. Each chunk is stamped with the time of its first
 * sample, counted from a start time. Chunks are taken by polling or handed to a bound callback.
 * The callback can run synchronously inside write, through an injected task starter, or on the
 * stream's own delivery worker. The helpers write each sample's position as its value and print
 * chunks as run strings, so an expected chunk reads as ranges of positions, zero runs and seams.
 * The tests cover size rounding, validation order, startup and overflow strategies, timestamp gaps
 * and overwrites, re-entrant callbacks, failures, format conversion and concurrent use.
 */
#include "Murmuro/shared/AudioStream.h"

#include "Murmuro/shared/AudioConverterError.h"
#include "Murmuro/testing/SystemLogRecorder.h"
#include "Platform/testing/HangGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <future>
#include <latch>
#include <list>
#include <mutex>
#include <sstream>
#include <thread>

using namespace Murmuro;
using Platform::audio::AudioFormat;
using Platform::audio::CommonFormat;
using Platform::audio::PCMBuffer;
using Platform::audio::SampleBuffer;

namespace {

constexpr double kRate = 16000;
// This is the stream's start time, so a full first chunk is stamped t0 and every 8000 samples add
// 0.5 s.
constexpr double t0 = 10.0;
constexpr auto fixedSkip = AudioStreamChunkingStrategy::useFixedSkip;
constexpr auto mostRecent = AudioStreamChunkingStrategy::useMostRecent;
constexpr auto startSilent = AudioStreamStartupStrategy::startSilent;
constexpr auto rampUp = AudioStreamStartupStrategy::rampUpChunkSize;
constexpr auto waitForFull = AudioStreamStartupStrategy::waitForFullChunk;

// A 1.0 s chunk every 0.5 s at 16 kHz: chunkSize 16000, skipSize 8000,
// default capacity 24000.
std::unique_ptr<AudioStream> makeStream(AudioStreamChunkingStrategy chunking, AudioStreamStartupStrategy startup)
{
    return std::make_unique<AudioStream>(1.0, 0.5, t0, chunking, startup, kRate);
}

// Samples first, first + 1, …: every sample says where it was written.
std::vector<float> ramp(int first, int count)
{
    std::vector<float> samples(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        samples[static_cast<std::size_t>(i)] = static_cast<float>(first + i);
    }
    return samples;
}

// A chunk as its runs: "0*8000 1..8000" is 8000 zeros followed by 1 … 8000.
std::string runs(const std::vector<float>& chunk)
{
    std::ostringstream text;
    std::size_t i = 0;
    while (i < chunk.size()) {
        std::size_t j = i + 1;
        // Ramps written by the tests start at 1 or higher, so any zero run in a chunk is silence
        // that the stream inserted.
        if (chunk[i] == 0) {
            while (j < chunk.size() && chunk[j] == 0) {
                ++j;
            }
            text << (i ? " " : "") << "0*" << j - i;
        } else {
            // A run continues only while each value is one more than the previous, so overwritten
            // or dropped samples show up as a break, as in "1..6000 8001..18000".
            while (j < chunk.size() && chunk[j] == chunk[j - 1] + 1) {
                ++j;
            }
            // A single isolated value prints as "x..x".
            text << (i ? " " : "") << chunk[i] << ".." << chunk[j - 1];
        }
        i = j;
    }
    return text.str();
}

struct Delivered {
    std::string runs;
    double time;
};

// Records what a bound stream delivers.
class Recorder {
public:
    AudioStream::Callback callback()
    {
        // The lambda captures this, so the recorder must outlive the binding. Chunks are turned
        // into run strings as they arrive.
        return [this](std::vector<float> chunk, double time) { delivered.push_back({ runs(chunk), time }); };
    }

    std::vector<Delivered> delivered;
};

void expectDelivered(const std::vector<Delivered>& actual, const std::vector<Delivered>& expected)
{
    // Sizes are asserted first, so the loop below never indexes past either vector.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].runs, expected[i].runs) << "chunk " << i;
        EXPECT_DOUBLE_EQ(actual[i].time, expected[i].time) << "chunk " << i;
    }
}

// Holds asynchronous deliveries until the test runs them.
class QueuedTasks {
public:
    AudioStream::TaskStarter starter()
    {
        // Each job is stored without being run, so write returns before any delivery happens, and
        // the requested priority is kept for checks.
        return [this](std::optional<AudioStream::TaskPriority> priority, std::function<void()> job) {
            priorities.push_back(priority);
            jobs.push_back(std::move(job));
        };
    }

    void runAll()
    {
        // The jobs are moved out before any run, so a job that starts another task appends to the
        // fresh list instead of the one being iterated.
        auto pending = std::move(jobs);
        // The moved-from vector is left in a valid but unspecified state, so it is cleared
        // explicitly.
        jobs.clear();
        for (auto& job : pending) {
            job();
        }
    }

    std::vector<std::function<void()>> jobs;
    std::vector<std::optional<AudioStream::TaskPriority>> priorities;
};

} // namespace

TEST(AudioStream, SizesRoundHalvesAwayFromZero)
{
    // At rate 1.0, sizes in samples equal durations in seconds: 2.5 rounds away from zero to 3. A
    // missing hop takes the chunk duration, and chunkSkip reports the unrounded 2.5 s.
    const AudioStream stream(2.5, std::nullopt, 0, fixedSkip, waitForFull, 1.0);
    EXPECT_EQ(stream.chunkSize(), 3);
    EXPECT_EQ(stream.skipSize(), 3);
    EXPECT_DOUBLE_EQ(stream.chunkSkip(), 2.5);

    const AudioStream overlapping(1.0, 0.25, 0, mostRecent, waitForFull, kRate);
    EXPECT_EQ(overlapping.chunkSize(), 16000);
    EXPECT_EQ(overlapping.skipSize(), 4000);
    // The overlap is the chunk minus the hop: 16000 − 4000 = 12000 samples, which is 0.75 s.
    EXPECT_EQ(overlapping.overlapSize(), 12000);
    EXPECT_DOUBLE_EQ(overlapping.chunkOverlap(), 0.75);
    EXPECT_EQ(overlapping.chunkingStrategy(), mostRecent);
    EXPECT_FALSE(overlapping.hasNewChunk());
}

TEST(AudioStream, ConstructionFailsInTheOrderDurationHopCapacity)
{
    using Kind = AudioStreamError::Kind;
    // Sizes are rounded before they are checked. A hop of 0.4 samples rounds to 0 and fails, and a
    // chunk of 0.49 samples fails, but exactly half a sample rounds up to 1 and is accepted. A
    // capacity of 0.5 s is 8000 samples, below the 16000-sample chunk. When several arguments are
    // invalid, the error comes from the earliest check. A rate of 0, a negative duration with a
    // negative rate, a NaN duration and an infinite capacity are all rejected.
    const struct {
        const char* what;
        double duration;
        std::optional<double> hop;
        double rate;
        std::optional<double> capacity;
        std::optional<Kind> expected;
    } cases[] = {
        { "hop of 0", 1.0, 0.0, kRate, std::nullopt, Kind::invalidChunkSkip },
        { "hop longer than the chunk", 1.0, 1.5, kRate, std::nullopt, Kind::invalidChunkSkip },
        { "hop under half a sample", 1.0, 0.4 / kRate, kRate, std::nullopt, Kind::invalidChunkSkip },
        { "chunk under half a sample", 0.49 / kRate, std::nullopt, kRate, std::nullopt, Kind::invalidChunkDuration },
        { "chunk of exactly half a sample", 0.5 / kRate, std::nullopt, kRate, std::nullopt, std::nullopt },
        { "capacity under a chunk", 1.0, 0.5, kRate, 0.5, Kind::bufferTooSmall },
        { "capacity of exactly a chunk", 1.0, 0.5, kRate, 1.0, std::nullopt },
        { "duration checked before hop", 0.0, 0.0, kRate, 0.0, Kind::invalidChunkDuration },
        { "hop checked before capacity", 1.0, 0.0, kRate, 0.0, Kind::invalidChunkSkip },
        { "rate of 0", 1.0, std::nullopt, 0.0, std::nullopt, Kind::invalidChunkDuration },
        { "negative duration and rate", -1.0, std::nullopt, -kRate, std::nullopt, Kind::invalidChunkDuration },
        { "duration not a number", std::nan(""), std::nullopt, kRate, std::nullopt, Kind::invalidChunkDuration },
        { "infinite capacity", 1.0, std::nullopt, kRate, INFINITY, Kind::bufferTooSmall },
    };
    for (const auto& c : cases) {
        std::optional<Kind> thrown;
        try {
            // The stream is a temporary that is destroyed at once; only whether it throws, and
            // with which kind, matters here.
            AudioStream(c.duration, c.hop, 0, fixedSkip, waitForFull, c.rate, c.capacity);
        } catch (const AudioStreamError& error) {
            thrown = error.kind();
        }
        EXPECT_EQ(thrown, c.expected) << c.what;
    }
    // what() gives the type name and the kind, joined by a dot.
    EXPECT_STREQ(AudioStreamError(Kind::bufferTooSmall).what(), "AudioStreamError.bufferTooSmall");
    // Errors of the same kind compare equal.
    EXPECT_EQ(AudioStreamError(Kind::invalidChunkSkip), AudioStreamError(Kind::invalidChunkSkip));
}

TEST(AudioStream, StartSilentPrefixesOneOverlapOfSilence)
{
    auto stream = makeStream(fixedSkip, startSilent);
    Recorder recorder;
    stream->bind(recorder.callback());
    // After one hop of real audio, the first chunk is 8000 zeros then 1..8000, stamped 0.5 s
    // before t0 because the silence is treated as preceding the start.
    stream->write(ramp(1, 8000));
    // 7999 more samples are one short of the next hop, so nothing new is delivered yet.
    stream->write(ramp(8001, 7999));
    expectDelivered(recorder.delivered, { { "0*8000 1..8000", t0 - 0.5 } });
    // The 16000th sample completes a chunk made only of real audio, and it is stamped t0.
    stream->write(ramp(16000, 1));
    expectDelivered(recorder.delivered, { { "0*8000 1..8000", t0 - 0.5 }, { "1..16000", t0 } });
}

TEST(AudioStream, RampUpGrowsByAHopFromTheStart)
{
    const struct {
        AudioStreamChunkingStrategy strategy;
    } cases[] = { { fixedSkip }, { mostRecent } };
    for (const auto& c : cases) {
        auto stream = makeStream(c.strategy, rampUp);
        Recorder recorder;
        stream->bind(recorder.callback());
        for (int hop = 0; hop < 4; ++hop) {
            stream->write(ramp(1 + hop * 8000, 8000));
        }
        // The first chunk is just the first hop, and the second is the first full chunk, both
        // stamped t0. After that, each chunk advances by 8000 samples, or 0.5 s. Both strategies
        // agree here because each chunk is delivered as soon as it forms.
        expectDelivered(recorder.delivered,
            {
                { "1..8000", t0 },
                { "1..16000", t0 },
                { "8001..24000", t0 + 0.5 },
                { "16001..32000", t0 + 1.0 },
            });
    }
}

TEST(AudioStream, WaitForFullChunkDeliversNothingBeforeAFullChunk)
{
    auto stream = makeStream(mostRecent, waitForFull);
    stream->write(ramp(1, 15999));
    EXPECT_FALSE(stream->hasNewChunk());
    EXPECT_FALSE(stream->readChunkIfAvailable().has_value());
    // The 16000th sample completes the first full chunk.
    stream->write(ramp(16000, 1));
    const auto chunk = stream->readChunkIfAvailable();
    ASSERT_TRUE(chunk.has_value());
    EXPECT_EQ(runs(chunk->chunk), "1..16000");
    EXPECT_DOUBLE_EQ(chunk->chunkStartTime, t0);
}

TEST(AudioStream, OverflowingWriteDropsByStrategy)
{
    const struct {
        AudioStreamChunkingStrategy strategy;
        std::vector<Delivered> expected;
    } cases[] = {
        // Only what doesn't fit is dropped; chunks then advance by the hop.
        { fixedSkip, { { "16001..32000", t0 + 1.0 }, { "24001..40000", t0 + 1.5 } } },
        // Only the newest chunk survives.
        { mostRecent, { { "24001..40000", t0 + 1.5 } } },
    };
    for (const auto& c : cases) {
        auto stream = makeStream(c.strategy, waitForFull);
        Recorder recorder;
        stream->bind(recorder.callback());
        // 40000 samples overflow the 24000-sample capacity. Samples 16001..40000 are kept, so the
        // first chunk starts 16000 samples, or 1.0 s, after t0.
        stream->write(ramp(1, 40000));
        expectDelivered(recorder.delivered, c.expected);
        EXPECT_FALSE(stream->hasNewChunk());
    }
}

TEST(AudioStream, MostRecentSkipsHopsNotReadInTime)
{
    auto stream = makeStream(mostRecent, waitForFull);
    // This fills and reads the first chunk, so the next chunk would normally start at 8001.
    stream->write(ramp(1, 16000));
    ASSERT_TRUE(stream->readChunkIfAvailable().has_value());
    // Two hops arrive before the next poll: the chunk is the newest audio,
    // and the overlap kept for the next one is its tail.
    stream->write(ramp(16001, 6000));
    stream->write(ramp(22001, 6000));
    auto chunk = stream->readChunkIfAvailable();
    ASSERT_TRUE(chunk.has_value());
    // 28000 samples are written in all. The newest full chunk starts at sample 12001, which is
    // 12000/16000 = 0.75 s after t0.
    EXPECT_EQ(runs(chunk->chunk), "12001..28000");
    EXPECT_DOUBLE_EQ(chunk->chunkStartTime, t0 + 0.75);
    stream->write(ramp(28001, 8000));
    chunk = stream->readChunkIfAvailable();
    ASSERT_TRUE(chunk.has_value());
    // This chunk starts one hop after the previous one: 12001 + 8000 = 20001, at 1.25 s.
    EXPECT_EQ(runs(chunk->chunk), "20001..36000");
    EXPECT_DOUBLE_EQ(chunk->chunkStartTime, t0 + 1.25);
}

TEST(AudioStream, TimeStampsInsertSilenceOrOverwrite)
{
    // The stamp places the batch's end on the timeline. In case 1, the batch spans 0.5–0.75 s,
    // leaving a 4000-sample gap after the first 4000 samples. In case 3, it starts at 0.375 s,
    // which is sample 6000, and overwrites 6001..8000. In case 4, it starts 2000 samples before
    // t0, replacing 1..2000 entirely and moving the buffer start to t0 − 0.125.
    const struct {
        const char* what;
        AudioStreamChunkingStrategy strategy;
        int firstBatch;
        double stamp; // where the second batch of 4000 ends, after t0
        int tail; // unstamped samples written after it
        std::vector<Delivered> expected;
    } cases[] = {
        { "stamp 0.25 s past the batch end inserts 4000 zeros", fixedSkip, 4000, 0.75, 4000,
            { { "1..4000 0*4000 8001..16000", t0 } } },
        { "stamp where the batch ends changes nothing", fixedSkip, 8000, 0.75, 4000, { { "1..16000", t0 } } },
        { "earlier stamp overwrites the newest samples", fixedSkip, 8000, 0.625, 6000,
            { { "1..6000 8001..18000", t0 } } },
        { "stamp before the buffer start moves the start back", mostRecent, 2000, 0.125, 12000,
            { { "8001..24000", t0 - 0.125 } } },
    };
    for (const auto& c : cases) {
        auto stream = makeStream(c.strategy, waitForFull);
        Recorder recorder;
        stream->bind(recorder.callback());
        stream->write(ramp(1, c.firstBatch));
        // The second batch always holds samples 8001..12000, and only its placement differs.
        stream->write(ramp(8001, 4000), t0 + c.stamp);
        stream->write(ramp(12001, c.tail));
        SCOPED_TRACE(c.what);
        expectDelivered(recorder.delivered, c.expected);
    }
}

TEST(AudioStream, LongGapKeepsTheBatchAndDropsZerosFirst)
{
    const struct {
        AudioStreamChunkingStrategy strategy;
        std::vector<Delivered> expected;
    } cases[] = {
        { fixedSkip, { { "0*16000", t0 + 9.0 }, { "0*8000 8001..16000", t0 + 9.5 } } },
        { mostRecent, { { "0*8000 8001..16000", t0 + 9.5 } } },
    };
    for (const auto& c : cases) {
        auto stream = makeStream(c.strategy, waitForFull);
        Recorder recorder;
        stream->bind(recorder.callback());
        // These 8000 samples lie at 0–0.5 s and are lost entirely below.
        stream->write(ramp(1, 8000));
        // 0.5 s of samples ending 10.5 s in: 9.5 s of silence before them.
        stream->write(ramp(8001, 8000), t0 + 10.5);
        // The stamped batch starts at 10.0 s, leaving a 9.5 s gap that far exceeds the
        // 24000-sample capacity. The buffer keeps its newest 24000 samples: 16000 zeros then the
        // batch, starting at 9.0 s.
        expectDelivered(recorder.delivered, c.expected);
    }
}

TEST(AudioStream, BatchLongerThanTheBufferWithGapKeepsItsNewestSamples)
{
    auto stream = makeStream(fixedSkip, waitForFull);
    Recorder recorder;
    stream->bind(recorder.callback());
    // The batch starts 30000/16000 = 1.875 s before 2.5, at 0.625 s. Only its newest 24000 samples
    // fit, 6001..30000, which start at 0.625 + 0.375 = 1.0 s.
    stream->write(ramp(1, 30000), t0 + 2.5);
    expectDelivered(recorder.delivered, { { "6001..22000", t0 + 1.0 }, { "14001..30000", t0 + 1.5 } });
}

TEST(AudioStream, EmptyWriteDeliversNothingEvenWithAChunkPending)
{
    auto stream = makeStream(fixedSkip, waitForFull);
    // The chunk is formed before any binding exists, so it waits to be polled.
    stream->write(ramp(1, 16000));
    Recorder recorder;
    stream->bind(recorder.callback());
    // An empty write returns without delivering the pending chunk or applying its stamp.
    stream->write(std::vector<float> {}, t0 + 5.0);
    EXPECT_TRUE(recorder.delivered.empty());
    EXPECT_TRUE(stream->hasNewChunk());
    // Nor did its stamp move anything.
    const auto chunk = stream->readChunkIfAvailable();
    ASSERT_TRUE(chunk.has_value());
    EXPECT_EQ(runs(chunk->chunk), "1..16000");
}

TEST(AudioStream, PollingWithoutAChunkChangesNothing)
{
    auto stream = makeStream(fixedSkip, rampUp);
    stream->write(ramp(1, 7999));
    EXPECT_FALSE(stream->readChunkIfAvailable().has_value());
    // When no chunk is available, the body is not run and the result is empty.
    EXPECT_FALSE(stream->withChunkIfAvailable([](std::vector<float>, double) { return 1; }).has_value());
    // The 8000th sample completes the first ramp-up chunk.
    stream->write(ramp(8000, 1));
    const auto chunk = stream->readChunkIfAvailable();
    ASSERT_TRUE(chunk.has_value());
    EXPECT_EQ(runs(chunk->chunk), "1..8000");
    EXPECT_DOUBLE_EQ(chunk->chunkStartTime, t0);
}

TEST(AudioStream, WithChunkIfAvailableHandsACopyToTheBody)
{
    auto stream = makeStream(fixedSkip, waitForFull);
    // 24000 samples make two pending chunks, at t0 and t0 + 0.5. The first call takes the first
    // chunk, and the failing call takes the second.
    stream->write(ramp(1, 24000));
    const auto sum = stream->withChunkIfAvailable<std::deque<float>>(
        [](std::deque<float> chunk, double time) { return std::make_pair(chunk.size(), time); });
    ASSERT_TRUE(sum.has_value());
    EXPECT_EQ(sum->first, 16000u);
    EXPECT_DOUBLE_EQ(sum->second, t0);

    EXPECT_THROW(stream->withChunkIfAvailable(
                     [](const std::vector<float>&, double) -> int { throw std::runtime_error("body failed"); }),
        std::runtime_error);
    // The chunk was taken before the body failed.
    EXPECT_FALSE(stream->hasNewChunk());
}

TEST(AudioStream, OtherFloatCollectionsAreWrittenAndDelivered)
{
    auto stream = makeStream(fixedSkip, rampUp);
    std::vector<std::pair<std::size_t, double>> delivered;
    stream->bind<std::list<float>>(
        [&](std::list<float> chunk, double time) { delivered.emplace_back(chunk.size(), time); });
    const std::vector<float> samples = ramp(1, 8000);
    // Any float collection can be written, and the binding converts each chunk to the requested
    // collection type.
    stream->write(std::deque<float>(samples.begin(), samples.end()));
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].first, 8000u);
    EXPECT_DOUBLE_EQ(delivered[0].second, t0);
}

TEST(AudioStream, FailingCallbackFailsTheWriteAndLeavesLaterChunks)
{
    auto stream = makeStream(fixedSkip, waitForFull);
    stream->bind([](std::vector<float>, double) { throw std::runtime_error("consumer failed"); });
    // 40000 samples overflow and leave two chunks. The first delivery throws out of write, and the
    // second chunk stays pending.
    EXPECT_THROW(stream->write(ramp(1, 40000)), std::runtime_error);
    stream->unbind();
    const auto chunk = stream->readChunkIfAvailable();
    ASSERT_TRUE(chunk.has_value());
    // The chunk whose delivery threw is consumed, so the oldest one left is the second chunk.
    EXPECT_EQ(runs(chunk->chunk), "24001..40000");
    EXPECT_DOUBLE_EQ(chunk->chunkStartTime, t0 + 1.5);
}

TEST(AudioStream, CallbackMayUnbindOrWriteToItsStream)
{
    {
        auto stream = makeStream(fixedSkip, waitForFull);
        int calls = 0;
        stream->bind([&](std::vector<float>, double) {
            ++calls;
            stream->unbind();
        });
        // This write forms two chunks, but the first callback unbinds, so the second stays pending
        // rather than being delivered.
        stream->write(ramp(1, 40000));
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(stream->hasNewChunk());
    }
    {
        auto stream = makeStream(fixedSkip, waitForFull);
        Recorder recorder;
        stream->bind([&](std::vector<float> chunk, double time) {
            const bool first = recorder.delivered.empty();
            recorder.callback()(std::move(chunk), time);
            if (first) {
                // This write happens during a delivery. Its chunk is delivered after the current
                // one, in order, not nested out of sequence.
                stream->write(ramp(16001, 8000));
            }
        });
        stream->write(ramp(1, 16000));
        expectDelivered(recorder.delivered, { { "1..16000", t0 }, { "8001..24000", t0 + 0.5 } });
    }
}

TEST(AudioStream, AsynchronousBindingStartsOneTaskPerChunk)
{
    auto stream = makeStream(fixedSkip, waitForFull);
    QueuedTasks tasks;
    Recorder recorder;
    stream->bind(AudioStream::TaskPriority::utility, recorder.callback(), tasks.starter());
    // 24000 samples form two chunks, and each chunk becomes one queued job.
    stream->write(ramp(1, 24000));
    EXPECT_TRUE(recorder.delivered.empty()) << "the writer must not wait for the consumer";
    ASSERT_EQ(tasks.jobs.size(), 2u);
    EXPECT_EQ(tasks.priorities[0], AudioStream::TaskPriority::utility);
    tasks.runAll();
    expectDelivered(recorder.delivered, { { "1..16000", t0 }, { "8001..24000", t0 + 0.5 } });

    // A failing consumer ends its own task only.
    stream->bind(
        std::nullopt, [](std::vector<float>, double) { throw std::runtime_error("consumer failed"); }, tasks.starter());
    // A throwing consumer inside a task does not fail the write.
    EXPECT_NO_THROW(stream->write(ramp(24001, 8000)));
    ASSERT_EQ(tasks.jobs.size(), 1u);
    EXPECT_EQ(tasks.priorities.back(), std::nullopt);
    // Running the job does not throw either, because the failure stays inside the task.
    EXPECT_NO_THROW(tasks.runAll());

    // The collection form copies the chunk before the task starts.
    std::vector<std::size_t> sizes;
    stream->bind<std::deque<float>>(
        std::nullopt, [&](std::deque<float> chunk, double) { sizes.push_back(chunk.size()); }, tasks.starter());
    // 8000 more samples, up to 40000, form exactly one more chunk of 16000.
    stream->write(ramp(32001, 8000));
    tasks.runAll();
    EXPECT_EQ(sizes, std::vector<std::size_t> { 16000 });
}

namespace {

// What the stream's delivery worker hands an asynchronous consumer, with a
// wait for the first n deliveries that gives up only at the wait for a hang.
class AsyncRecorder {
public:
    struct Call {
        std::thread::id thread;
        double time;
    };

    AudioStream::Callback callback()
    {
        return [this](std::vector<float>, double time) {
            // Calls arrive on the worker thread and are read on the test thread, so both sides
            // take the mutex.
            std::lock_guard lock(mutex_);
            calls_.push_back({ std::this_thread::get_id(), time });
            changed_.notify_all();
        };
    }

    std::vector<Call> waitFor(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        // The wait stops at kHangGuard, so a missing delivery shows up as a size mismatch instead
        // of a hung test.
        changed_.wait_for(lock, kHangGuard, [&] { return calls_.size() >= count; });
        return calls_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Call> calls_;
};

// A consumer whose first delivery holds the worker until released, so a test
// can unbind or destroy the stream while a delivery runs and chunks queue.
class BlockingConsumer {
public:
    AudioStream::Callback callback()
    {
        return [this](std::vector<float>, double) {
            // Only the first call blocks. It signals started_ and then waits for release_, and
            // later calls pass straight through.
            if (calls_++ == 0) {
                started_.count_down();
                release_.wait();
            }
            // finished_ is updated only after the call body ends, so it equals calls_ whenever no
            // delivery is in progress.
            finished_ = calls_.load();
        };
    }

    void waitUntilBlocked() { started_.wait(); }
    void release() { release_.count_down(); }
    int calls() const { return calls_; }
    int finished() const { return finished_; }

private:
    // Both counters are read from other threads while the worker updates them.
    std::atomic<int> calls_ = 0;
    std::atomic<int> finished_ = 0;
    std::latch started_ { 1 };
    std::latch release_ { 1 };
};

} // namespace

TEST(AudioStream, DefaultAsynchronousDeliveryIsSerialOnOneOtherThread)
{
    AsyncRecorder recorder;
    auto stream = makeStream(fixedSkip, waitForFull);
    stream->bind(AudioStream::TaskPriority::high, recorder.callback());
    // 64000 samples in total give (64000 − 16000) / 8000 + 1 = 7 chunks, at t0, t0 + 0.5, …, t0 +
    // 3.0.
    for (int batch = 0; batch < 4; ++batch) {
        stream->write(ramp(1 + batch * 16000, 16000));
    }
    const auto calls = recorder.waitFor(7);
    ASSERT_EQ(calls.size(), 7u);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_NE(calls[i].thread, std::this_thread::get_id());
        EXPECT_EQ(calls[i].thread, calls[0].thread) << "chunk " << i;
        // The time check also shows that deliveries run in write order.
        EXPECT_DOUBLE_EQ(calls[i].time, t0 + 0.5 * static_cast<double>(i)) << "out of order";
    }
}

TEST(AudioStream, UnbindingOrDestroyingWaitsForTheRunningDeliveryAndDropsTheRest)
{
    for (const bool destroy : { false, true }) {
        SCOPED_TRACE(destroy ? "destroy" : "unbind");
        BlockingConsumer consumer;
        auto stream = makeStream(fixedSkip, waitForFull);
        stream->bind(std::nullopt, consumer.callback());
        // The overflow leaves two chunks. The first delivery blocks, so the second waits in the
        // queue.
        stream->write(ramp(1, 40000));
        consumer.waitUntilBlocked();

        int finishedWhenDone = -1;
        // Unbinding or destroying happens on a separate thread, because the call may block until
        // the running delivery ends, which needs release() from this thread.
        std::jthread stopping([&] {
            if (destroy) {
                stream.reset();
            } else {
                stream->unbind();
            }
            finishedWhenDone = consumer.finished();
        });
        consumer.release();
        stopping.join();

        // Whatever ran had finished when the call returned, and the worker is
        // gone, so nothing runs later either.
        EXPECT_EQ(finishedWhenDone, consumer.calls());
        // At least the blocked delivery ran. finishedWhenDone matching calls() shows that none was
        // running or started after the call returned.
        EXPECT_GE(consumer.calls(), 1);
        if (stream) {
            // These samples form new chunks, but the stream is unbound, so the consumer is not
            // called again.
            stream->write(ramp(40001, 16000));
            EXPECT_EQ(consumer.calls(), finishedWhenDone);
        }
    }
}

TEST(AudioStream, AsynchronousCallbackMayUnbindItsStream)
{
    AsyncRecorder recorder;
    auto stream = makeStream(fixedSkip, waitForFull);
    std::promise<void> unbound;
    // This callback runs on the worker and unbinds from there, so unbind must return without
    // waiting on the delivery that made the call.
    stream->bind(std::nullopt, [&](std::vector<float>, double) {
        stream->unbind();
        unbound.set_value();
    });
    stream->write(ramp(1, 16000));
    // The promise resolves only after unbind has returned inside the callback.
    unbound.get_future().wait();

    // Bound again, the same worker delivers; destruction joins it.
    stream->bind(std::nullopt, recorder.callback());
    // Samples 16001..24000 complete the chunk at t0 + 0.5, the only one formed by this write.
    stream->write(ramp(16001, 8000));
    EXPECT_EQ(recorder.waitFor(1).size(), 1u);
    // Resetting the stream destroys it, which joins its worker.
    stream.reset();
}

TEST(AudioStream, ThrowingAsynchronousCallbackIsLoggedAndLaterChunksArrive)
{
    Murmuro::testing::SystemLogRecorder log("AudioStream");
    AsyncRecorder recorder;
    AudioStream::Callback record = recorder.callback();
    bool thrown = false;
    auto stream = makeStream(fixedSkip, waitForFull);
    stream->bind(std::nullopt, [&](std::vector<float> chunk, double time) {
        // std::exchange sets the flag and returns its old value, so only the first delivery
        // throws. The flag is touched only by the serial worker.
        if (!std::exchange(thrown, true)) {
            throw std::runtime_error("consumer failed");
        }
        record(std::move(chunk), time);
    });
    stream->write(ramp(1, 16000));
    stream->write(ramp(16001, 8000));
    stream->write(ramp(24001, 8000));

    const auto calls = recorder.waitFor(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_DOUBLE_EQ(calls[0].time, t0 + 0.5);
    EXPECT_DOUBLE_EQ(calls[1].time, t0 + 1.0);
    const auto lines = log.lines();
    // The single failure produces exactly one error entry in the log, and later deliveries
    // continue.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].type, AppLogger::SystemLogType::error);
    EXPECT_NE(lines[0].message.find("consumer failed"), std::string::npos) << lines[0].message;
}

TEST(AudioStream, PCMBuffersAreConvertedToTheStreamFormat)
{
    // At 8000 Hz a 0.5 s chunk is 4000 samples, and the missing hop defaults to the whole chunk,
    // so each 4000-frame buffer fills exactly one chunk.
    auto stream = std::make_unique<AudioStream>(0.5, std::nullopt, 0.0, fixedSkip, waitForFull, 8000.0);
    PCMBuffer same(AudioFormat(CommonFormat::pcmFormatFloat32, 8000.0, 1, false), 4000);
    same.setFrameLength(4000);
    for (int i = 0; i < 4000; ++i) {
        same.floatChannelData()[0][i] = static_cast<float>(i + 1);
    }
    stream->write(same);
    auto chunk = stream->readChunkIfAvailable();
    ASSERT_TRUE(chunk.has_value());
    // Mono float input at the stream's own rate arrives unchanged.
    EXPECT_EQ(runs(chunk->chunk), "1..4000");

    PCMBuffer stereo(AudioFormat(CommonFormat::pcmFormatFloat32, 8000.0, 2, false), 4000);
    stereo.setFrameLength(4000);
    for (int i = 0; i < 4000; ++i) {
        stereo.floatChannelData()[0][i] = 0.25f;
        stereo.floatChannelData()[1][i] = 0.75f;
    }
    stream->write(stereo);
    chunk = stream->readChunkIfAvailable();
    ASSERT_TRUE(chunk.has_value());
    ASSERT_EQ(chunk->chunk.size(), 4000u);
    // The stereo channels at 0.25 and 0.75 come out as their average, 0.5.
    EXPECT_NEAR(chunk->chunk[2000], 0.5f, 1e-6);
}

TEST(AudioStream, ConversionFailureAppendsNothing)
{
    auto stream = makeStream(fixedSkip, waitForFull);
    stream->write(ramp(1, 8000));
    const SampleBuffer withoutFormat(std::nullopt, std::vector<std::byte>(4 * 8000), 8000);
    try {
        // The stamp would have placed a 0.5 s gap, but the write fails before anything is applied.
        stream->write(withoutFormat, t0 + 1.0);
        FAIL() << "expected AudioConverterError";
    } catch (const AudioConverterError& error) {
        EXPECT_EQ(error.kind(), AudioConverterError::Kind::sampleBufferFormatMissing);
    }
    stream->write(ramp(8001, 8000));
    const auto chunk = stream->readChunkIfAvailable();
    ASSERT_TRUE(chunk.has_value());
    // An unbroken 1..16000 shows that neither the failed write's samples nor its stamp took
    // effect.
    EXPECT_EQ(runs(chunk->chunk), "1..16000");
}

TEST(AudioStream, ConcurrentWriterAndPollerSeeWholeOrderedChunks)
{
    auto stream = makeStream(mostRecent, rampUp);
    std::vector<AudioStream::Chunk> delivered;
    // The callback runs synchronously on the writer thread, so only that thread touches delivered.
    stream->bind([&delivered](std::vector<float> chunk, double time) {
        delivered.push_back({ std::move(chunk), time });
    });
    std::atomic<bool> done = false;
    std::vector<AudioStream::Chunk> polled;
    // The poller alone touches polled and races with the writer for chunks, until done is set
    // after the last write.
    std::thread poller([&] {
        while (!done) {
            if (auto chunk = stream->readChunkIfAvailable()) {
                polled.push_back(std::move(*chunk));
            }
        }
    });
    // 400 batches of 1000 samples give 400000 samples, so the stream overflows and rearranges its
    // buffer many times while it is being polled.
    for (int batch = 0; batch < 400; ++batch) {
        stream->write(ramp(1 + batch * 1000, 1000));
    }
    done = true;
    poller.join();
    for (const auto* chunks : { &delivered, &polled }) {
        for (const auto& chunk : *chunks) {
            ASSERT_FALSE(chunk.chunk.empty());
            // Every chunk is one unbroken run of written samples, stamped
            // with the time of its first one.
            EXPECT_EQ(runs(chunk.chunk).find(' '), std::string::npos) << runs(chunk.chunk);
            // The first sample's value, minus 1, is its position, so dividing by the rate gives
            // the time after t0 that its stamp must show.
            EXPECT_NEAR(chunk.chunkStartTime, t0 + (chunk.chunk.front() - 1) / kRate, 1e-9);
        }
    }
    // The test passes only if at least one chunk reached either the callback or the poller.
    EXPECT_FALSE(delivered.empty() && polled.empty());
}
