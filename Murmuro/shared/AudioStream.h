#pragma once

#include "Murmuro/shared/AudioConverter.h"
#include "Murmuro/shared/AudioStreamChunkingStrategy.h"
#include "Murmuro/shared/AudioStreamError.h"
#include "Murmuro/shared/AudioStreamStartupStrategy.h"
#include "Platform/audio/PCMBuffer.h"
#include "Platform/audio/SampleBuffer.h"

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ranges>
#include <shared_mutex>
#include <span>
#include <type_traits>
#include <vector>

namespace Murmuro {

// Turns a live stream of audio written in batches of any size into
// fixed-length, optionally overlapping chunks with stream time stamps (in
// seconds). Producers write samples, with or without a time stamp; a consumer
// either binds a callback that receives each chunk as soon as it is complete,
// or polls for the next chunk.
//
// Sizes are fixed at construction; the buffer is allocated once at its full
// capacity and never grows. Any thread may write, bind and poll. Callbacks run
// outside the stream's lock, so they may write to the stream, bind or unbind.
// Synchronous callbacks run on the writing thread, asynchronous ones on the
// stream's delivery worker (see bind).
// One consumer at a time is the intended use; concurrent pollers each get
// whole chunks but no particular share of them.
class AudioStream {
public:
    // A chunk and the stream time of its first sample.
    struct Chunk {
        std::vector<float> chunk;
        double chunkStartTime = 0;
    };

    // A bound consumer: the chunk's samples and the stream time of its first
    // sample. It may throw; the write that delivered the chunk then throws
    // the same exception.
    using Callback = std::function<void(std::vector<float> chunk, double chunkStartTime)>;

    // A hint for how urgently asynchronous deliveries should run.
    enum class TaskPriority { background, utility, low, medium, high, userInitiated };

    // Starts `job` on some other thread and returns without waiting for it.
    // An empty starter stands for the stream's own delivery worker.
    using TaskStarter = std::function<void(std::optional<TaskPriority> priority, std::function<void()> job)>;

    // Durations, hops and capacities are in seconds, the rate in hertz. No
    // hop means one chunk duration; no capacity means a chunk duration plus a
    // hop. Throws AudioStreamError: invalidChunkDuration when a chunk is
    // under one sample (or the rate isn't positive), invalidChunkSkip when the
    // hop is under one sample or longer than a chunk, bufferTooSmall when the
    // capacity holds less than a chunk; checked in that order. Values that
    // aren't finite count as invalid.
    AudioStream(double chunkDuration, std::optional<double> chunkSkip, double streamStartTime,
        AudioStreamChunkingStrategy chunkingStrategy, AudioStreamStartupStrategy startupStrategy, double sampleRate,
        std::optional<double> bufferCapacitySeconds = std::nullopt);

    // Waits for a running asynchronous delivery and drops the queued ones.
    // An asynchronous callback must not destroy its own stream.
    ~AudioStream();

    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    double sampleRate() const noexcept { return sampleRate_; }
    double chunkDuration() const noexcept { return chunkDuration_; }
    double chunkSkip() const noexcept { return chunkSkip_; }
    // Samples per full chunk and per hop.
    std::int64_t chunkSize() const noexcept { return chunkSize_; }
    std::int64_t skipSize() const noexcept { return skipSize_; }
    AudioStreamChunkingStrategy chunkingStrategy() const noexcept { return chunkingStrategy_; }
    double chunkOverlap() const noexcept { return chunkDuration_ - chunkSkip_; }
    std::int64_t overlapSize() const noexcept { return chunkSize_ - skipSize_; }
    bool hasNewChunk() const;

    // Replaces the bound consumer. Chunks are delivered synchronously on the
    // writing thread, inside write().
    void bind(Callback callback);

    // The same for a consumer of another float collection: each chunk is
    // copied into a new Collection first. Use as bind<std::deque<float>>(...).
    template <typename Collection> void bind(std::function<void(Collection chunk, double chunkStartTime)> callback)
    {
        bind(Callback([callback = std::move(callback)](std::vector<float> chunk, double chunkStartTime) {
            callback(Collection(chunk.begin(), chunk.end()), chunkStartTime);
        }));
    }

    // Replaces the bound consumer with one run asynchronously: each chunk
    // becomes a job for `startTask`, which calls the callback; the writer
    // doesn't wait. By default the jobs run one after another, in the order
    // the chunks were taken, on the stream's one delivery worker thread (the
    // priority is not applied); a custom starter may run them in any order.
    // An exception the callback throws ends its job only and is logged; later
    // chunks are still delivered.
    void bind(std::optional<TaskPriority> priority, Callback callback, TaskStarter startTask = {});

    // The same for another float collection; the copy is made before the job
    // starts.
    template <typename Collection>
    void bind(std::optional<TaskPriority> priority,
        std::function<void(Collection chunk, double chunkStartTime)> callback, TaskStarter startTask = {})
    {
        bindAsynchronously(priority, std::move(startTask),
            [callback = std::move(callback)](std::vector<float> chunk, double chunkStartTime) {
                return std::function<void()>(
                    [callback, copy = Collection(chunk.begin(), chunk.end()), chunkStartTime]() mutable {
                        callback(std::move(copy), chunkStartTime);
                    });
            });
    }

    // Removes the bound consumer. The delivery worker stops: chunks it has
    // not begun are dropped, and unbind() returns once a running delivery has
    // finished, so no callback runs after it. Called from that delivery
    // itself, it returns at once and the worker's thread is joined later (at
    // the next unbind from elsewhere, or when the stream goes).
    void unbind();

    // Appends the samples and delivers every chunk completed, if a consumer
    // is bound. A time stamp is the stream time at which the batch ends (one
    // past its last sample): a later stamp than where the batch would end
    // inserts silence before it, an earlier one makes it overwrite the newest
    // samples. An empty batch changes nothing. Throws what the callback throws.
    void write(std::span<const float> samples, std::optional<double> atTime = std::nullopt);

    // Any other collection of floats is copied into an array first.
    template <std::ranges::input_range Samples>
    requires(!std::ranges::contiguous_range<
                 Samples> && std::convertible_to<std::ranges::range_value_t<Samples>, float>) void write(const Samples&
                                                                                                             samples,
        std::optional<double> atTime = std::nullopt)
    {
        std::vector<float> copy;
        for (const auto& sample : samples) {
            copy.push_back(static_cast<float>(sample));
        }
        write(std::span<const float>(copy), atTime);
    }

    // Converted to one channel at the stream's rate first (a buffer already
    // in that format gives its channel 0 unchanged). Also throws
    // AudioConverterError, before anything is appended.
    void write(const Platform::audio::PCMBuffer& buffer, std::optional<double> atTime = std::nullopt);
    void write(const Platform::audio::SampleBuffer& sampleBuffer, std::optional<double> atTime = std::nullopt);

    // The next chunk, taken out of the stream; none when no chunk is
    // complete (and then nothing changes).
    std::optional<Chunk> readChunkIfAvailable();

    // The body's result on the next chunk, copied into a Collection; none when
    // no chunk is complete. The body's exceptions pass through.
    template <typename Collection = std::vector<float>, typename Body>
    auto withChunkIfAvailable(Body&& body) -> std::optional<std::invoke_result_t<Body, Collection, double>>
    {
        auto next = readChunkIfAvailable();
        if (!next) {
            return std::nullopt;
        }
        if constexpr (std::is_same_v<Collection, std::vector<float>>) {
            return std::invoke(body, std::move(next->chunk), next->chunkStartTime);
        } else {
            return std::invoke(body, Collection(next->chunk.begin(), next->chunk.end()), next->chunkStartTime);
        }
    }

private:
    struct Layout {
        double chunkDuration;
        double chunkSkip;
        double sampleRate;
        std::int64_t chunkSize;
        std::int64_t skipSize;
        std::int64_t capacity;
    };

    using Delivery = std::function<void(std::vector<float>, double)>;
    // Makes, from a chunk, the job that hands it to an asynchronous consumer.
    using JobMaker = std::function<std::function<void()>(std::vector<float> chunk, double chunkStartTime)>;

    static Layout validatedLayout(double chunkDuration, std::optional<double> chunkSkip, double sampleRate,
        std::optional<double> bufferCapacitySeconds);
    AudioStream(const Layout& layout, double streamStartTime, AudioStreamChunkingStrategy chunkingStrategy,
        AudioStreamStartupStrategy startupStrategy);

    void bindAsynchronously(std::optional<TaskPriority> priority, TaskStarter startTask, JobMaker makeJob);
    std::shared_ptr<const Delivery> currentCallback() const;

    // The following run under the exclusive lock.
    void writeContiguousSamples(std::span<const float> samples, std::optional<double> atTime);
    std::optional<Chunk> takeNextChunk();
    void append(const float* samples, std::int64_t count);
    void appendZeros(std::int64_t count, std::int64_t beforeAdding);
    std::int64_t prepareToAppendAndReturnNumAdded(
        std::int64_t count, std::int64_t cappingWriteIndexAt, std::int64_t shiftWriteIndexTo);
    void forgetOldest(std::int64_t count);
    // Where an overflowing write shifts writeIndex to.
    std::int64_t overflowTarget() const;
    std::int64_t capacity() const { return static_cast<std::int64_t>(buffer_.size()); }

    const double sampleRate_;
    const double chunkDuration_;
    const double chunkSkip_;
    const std::int64_t chunkSize_;
    const std::int64_t skipSize_;
    const AudioStreamChunkingStrategy chunkingStrategy_;

    // Guarded by queue_. writeIndex_ counts the valid samples at the front of
    // the buffer; inside a write it may briefly be negative, counting leading
    // samples of the incoming batch to drop.
    std::int64_t writeIndex_;
    std::shared_ptr<const Delivery> callback_;
    // Length of the next chunk; below chunkSize_ only while ramping up.
    std::int64_t temporaryChunkSize_;
    // Stream time of buffer_[0], in seconds.
    double bufferStartTime_;
    std::vector<float> buffer_;
    mutable std::shared_mutex queue_;

    const AudioConverter converter_;

    // Runs asynchronous deliveries for the default starter; its own lock.
    class DeliveryWorker;
    const std::unique_ptr<DeliveryWorker> worker_;
};

} // namespace Murmuro
