#include "Murmuro/shared/AudioStream.h"

#include "Murmuro/shared/AppLogger.h"
#include "Platform/DescribeException.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>
#include <thread>

namespace Murmuro {

namespace {

using Platform::audio::AudioFormat;
using Platform::audio::CommonFormat;

// The nearest integer, halves away from zero; none for values that aren't
// finite or don't fit 64 bits.
std::optional<std::int64_t> nearest(double value)
{
    const double rounded = std::round(value);
    if (!std::isfinite(rounded) || rounded < -9.2e18 || rounded > 9.2e18) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(rounded);
}

const AppLogger& audioStreamLogger()
{
    static const AppLogger instance("AudioStream");
    return instance;
}

} // namespace

// One thread that runs posted jobs one after another, in posting order. The
// thread starts on the first open() and is joined by close() or destruction,
// neither of which may run on the worker thread's own behalf except close()
// (a job unbinding its stream), which then leaves the thread for later.
class AudioStream::DeliveryWorker {
public:
    using Job = std::function<void()>;

    ~DeliveryWorker() { close(); }

    // Accepts jobs from now on, starting the thread when there is none.
    void open()
    {
        std::lock_guard lock(mutex_);
        accepting_ = true;
        if (!thread_.joinable()) {
            thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
        }
    }

    // Queues `job`, or drops it while closed. Jobs must not throw.
    void post(Job job)
    {
        std::lock_guard lock(mutex_);
        if (accepting_) {
            jobs_.push_back(std::move(job));
            wake_.notify_one();
        }
    }

    // Stops accepting and drops queued jobs; then waits for a running job and
    // joins the thread, unless called from that job.
    void close()
    {
        std::deque<Job> dropped;
        std::jthread finishing;
        {
            std::lock_guard lock(mutex_);
            accepting_ = false;
            dropped.swap(jobs_);
            if (thread_.get_id() != std::this_thread::get_id()) {
                finishing = std::move(thread_);
            }
        }
        // Both are released outside the lock: a dropped job's callback may
        // own things whose destruction calls back into the stream.
        dropped.clear();
        // ~jthread requests the stop and joins.
    }

private:
    void run(const std::stop_token& stop)
    {
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, stop, [this] { return !jobs_.empty(); });
            // Checked before taking a job: once stopped, queued jobs belong
            // to whichever thread open() starts next.
            if (stop.stop_requested()) {
                return;
            }
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<Job> jobs_;
    bool accepting_ = false;
    std::jthread thread_;
};

AudioStream::Layout AudioStream::validatedLayout(double chunkDuration, std::optional<double> chunkSkip,
    double sampleRate, std::optional<double> bufferCapacitySeconds)
{
    const double hop = chunkSkip.value_or(chunkDuration);
    const auto chunkSize = nearest(chunkDuration * sampleRate);
    if (!chunkSize || *chunkSize < 1 || !(sampleRate > 0)) {
        throw AudioStreamError(AudioStreamError::Kind::invalidChunkDuration);
    }
    const auto skipSize = nearest(hop * sampleRate);
    if (!skipSize || *skipSize < 1 || *skipSize > *chunkSize) {
        throw AudioStreamError(AudioStreamError::Kind::invalidChunkSkip);
    }
    const auto capacity = nearest(sampleRate * bufferCapacitySeconds.value_or(chunkDuration + hop));
    if (!capacity || *capacity < *chunkSize) {
        throw AudioStreamError(AudioStreamError::Kind::bufferTooSmall);
    }
    return { chunkDuration, hop, sampleRate, *chunkSize, *skipSize, *capacity };
}

AudioStream::AudioStream(double chunkDuration, std::optional<double> chunkSkip, double streamStartTime,
    AudioStreamChunkingStrategy chunkingStrategy, AudioStreamStartupStrategy startupStrategy, double sampleRate,
    std::optional<double> bufferCapacitySeconds)
    : AudioStream(validatedLayout(chunkDuration, chunkSkip, sampleRate, bufferCapacitySeconds), streamStartTime,
        chunkingStrategy, startupStrategy)
{
}

AudioStream::AudioStream(const Layout& layout, double streamStartTime, AudioStreamChunkingStrategy chunkingStrategy,
    AudioStreamStartupStrategy startupStrategy)
    : sampleRate_(layout.sampleRate)
    , chunkDuration_(layout.chunkDuration)
    , chunkSkip_(layout.chunkSkip)
    , chunkSize_(layout.chunkSize)
    , skipSize_(layout.skipSize)
    , chunkingStrategy_(chunkingStrategy)
    , writeIndex_(0)
    , temporaryChunkSize_(layout.chunkSize)
    , bufferStartTime_(streamStartTime)
    , buffer_(static_cast<std::size_t>(layout.capacity), 0.0f)
    , converter_(AudioFormat(CommonFormat::pcmFormatFloat32, layout.sampleRate, 1, false), false)
    , worker_(std::make_unique<DeliveryWorker>())
{
    switch (startupStrategy) {
    case AudioStreamStartupStrategy::startSilent:
        // The zeros already in the buffer are the leading overlap of silence.
        writeIndex_ = chunkSize_ - skipSize_;
        bufferStartTime_ = streamStartTime - (chunkDuration_ - chunkSkip_);
        break;
    case AudioStreamStartupStrategy::rampUpChunkSize:
        temporaryChunkSize_ = skipSize_;
        break;
    case AudioStreamStartupStrategy::waitForFullChunk:
        break;
    }
}

AudioStream::~AudioStream()
{
    worker_->close();
}

bool AudioStream::hasNewChunk() const
{
    std::shared_lock lock(queue_);
    return writeIndex_ >= temporaryChunkSize_;
}

void AudioStream::bind(Callback callback)
{
    auto delivery = std::make_shared<const Delivery>(std::move(callback));
    std::unique_lock lock(queue_);
    callback_ = std::move(delivery);
}

void AudioStream::bind(std::optional<TaskPriority> priority, Callback callback, TaskStarter startTask)
{
    bindAsynchronously(priority, std::move(startTask),
        [callback = std::move(callback)](std::vector<float> chunk, double chunkStartTime) {
            return std::function<void()>([callback, chunk = std::move(chunk), chunkStartTime]() mutable {
                callback(std::move(chunk), chunkStartTime);
            });
        });
}

void AudioStream::bindAsynchronously(std::optional<TaskPriority> priority, TaskStarter startTask, JobMaker makeJob)
{
    if (!startTask) {
        worker_->open();
        startTask = [worker = worker_.get()](
                        std::optional<TaskPriority>, std::function<void()> job) { worker->post(std::move(job)); };
    }
    bind(Callback([priority, startTask = std::move(startTask), makeJob = std::move(makeJob)](
                      std::vector<float> chunk, double chunkStartTime) {
        std::function<void()> job = makeJob(std::move(chunk), chunkStartTime);
        // Nobody awaits the job, so its failure can only be logged; letting
        // it escape would end the worker or the process.
        startTask(priority, [job = std::move(job)] {
            try {
                job();
            } catch (...) {
                audioStreamLogger().error(
                    "Asynchronous chunk callback failed: " + Platform::describeCurrentException());
            }
        });
    }));
}

void AudioStream::unbind()
{
    {
        std::unique_lock lock(queue_);
        callback_.reset();
    }
    worker_->close();
}

std::shared_ptr<const AudioStream::Delivery> AudioStream::currentCallback() const
{
    std::shared_lock lock(queue_);
    return callback_;
}

void AudioStream::write(std::span<const float> samples, std::optional<double> atTime)
{
    if (samples.empty()) {
        return;
    }
    {
        std::unique_lock lock(queue_);
        writeContiguousSamples(samples, atTime);
    }
    auto callback = currentCallback();
    if (!callback) {
        return;
    }
    // Availability is checked again inside the block that takes the chunk,
    // so a poller on another thread can't make this read past the samples.
    while (auto next = [this] {
        std::unique_lock lock(queue_);
        return takeNextChunk();
    }()) {
        (*callback)(std::move(next->chunk), next->chunkStartTime);
        callback = currentCallback();
        if (!callback) {
            return;
        }
    }
}

void AudioStream::write(const Platform::audio::PCMBuffer& buffer, std::optional<double> atTime)
{
    const std::vector<float> samples = converter_.resampleBuffer(buffer);
    write(std::span<const float>(samples), atTime);
}

void AudioStream::write(const Platform::audio::SampleBuffer& sampleBuffer, std::optional<double> atTime)
{
    const std::vector<float> samples = converter_.resampleSampleBuffer(sampleBuffer);
    write(std::span<const float>(samples), atTime);
}

std::optional<AudioStream::Chunk> AudioStream::readChunkIfAvailable()
{
    if (!hasNewChunk()) {
        return std::nullopt;
    }
    std::unique_lock lock(queue_);
    return takeNextChunk();
}

void AudioStream::writeContiguousSamples(std::span<const float> samples, std::optional<double> atTime)
{
    const auto count = static_cast<std::int64_t>(samples.size());
    if (atTime) {
        const std::int64_t start = nearest(bufferStartTime_ * sampleRate_).value_or(0);
        const std::int64_t end = start + writeIndex_ + count;
        const std::int64_t stamped = nearest(*atTime * sampleRate_).value_or(end);
        const std::int64_t gap = stamped - end;
        if (gap > 0) {
            appendZeros(gap, count);
        } else if (gap < 0) {
            // The batch overwrites the newest -gap samples, and reaches back
            // before the buffer's start when there are fewer.
            writeIndex_ += gap;
            if (writeIndex_ < 0) {
                bufferStartTime_ += static_cast<double>(writeIndex_) / sampleRate_;
                writeIndex_ = 0;
            }
        }
    }
    append(samples.data(), count);
}

std::optional<AudioStream::Chunk> AudioStream::takeNextChunk()
{
    const std::int64_t size = temporaryChunkSize_;
    if (writeIndex_ < size) {
        return std::nullopt;
    }
    const std::int64_t first = chunkingStrategy_ == AudioStreamChunkingStrategy::useFixedSkip ? 0 : writeIndex_ - size;
    Chunk next { std::vector<float>(buffer_.begin() + first, buffer_.begin() + first + size),
        bufferStartTime_ + static_cast<double>(first) / sampleRate_ };
    if (size == chunkSize_) {
        forgetOldest(chunkingStrategy_ == AudioStreamChunkingStrategy::useFixedSkip
                ? skipSize_
                : writeIndex_ - (chunkSize_ - skipSize_));
    } else {
        // Ramp-up chunks all start at the buffer's start and grow by a hop.
        temporaryChunkSize_ = std::min(chunkSize_, size + skipSize_);
    }
    return next;
}

void AudioStream::append(const float* samples, std::int64_t count)
{
    const std::int64_t stored = prepareToAppendAndReturnNumAdded(count, capacity(), overflowTarget());
    if (stored > 0) {
        std::copy(samples + (count - stored), samples + count, buffer_.begin() + writeIndex_);
        writeIndex_ += stored;
    }
}

void AudioStream::appendZeros(std::int64_t count, std::int64_t beforeAdding)
{
    // Keeps room for the batch that follows: zeros that don't fit are
    // dropped before any real sample is.
    const std::int64_t stored
        = prepareToAppendAndReturnNumAdded(count, capacity() - beforeAdding, overflowTarget() - beforeAdding);
    if (stored > 0) {
        std::fill(buffer_.begin() + writeIndex_, buffer_.begin() + writeIndex_ + stored, 0.0f);
        writeIndex_ += stored;
    }
}

std::int64_t AudioStream::prepareToAppendAndReturnNumAdded(
    std::int64_t count, std::int64_t cappingWriteIndexAt, std::int64_t shiftWriteIndexTo)
{
    std::int64_t end = writeIndex_ + count;
    if (end > cappingWriteIndexAt) {
        forgetOldest(end - shiftWriteIndexTo);
        end = shiftWriteIndexTo;
    }
    if (end <= 0) {
        writeIndex_ = end;
        return 0;
    }
    if (writeIndex_ >= 0) {
        return count;
    }
    // The first -writeIndex_ incoming samples are already forgotten.
    const std::int64_t dropped = writeIndex_;
    writeIndex_ = 0;
    return count + dropped;
}

void AudioStream::forgetOldest(std::int64_t count)
{
    if (count < writeIndex_) {
        std::copy(buffer_.begin() + count, buffer_.begin() + writeIndex_, buffer_.begin());
    }
    writeIndex_ -= count;
    bufferStartTime_ += static_cast<double>(count) / sampleRate_;
}

std::int64_t AudioStream::overflowTarget() const
{
    // After an overflow, the most-recent strategy keeps exactly the next
    // chunk's worth of the newest audio; the fixed hop drops only what it must.
    return chunkingStrategy_ == AudioStreamChunkingStrategy::useMostRecent ? temporaryChunkSize_ : capacity();
}

} // namespace Murmuro
