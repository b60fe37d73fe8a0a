/*
 * Keeps chunks in a deque guarded by a mutex, tagging each with an increasing id and keeping a
 * running sample total so duration needs no scan; removing the last entry, or discarding
 * everything, also clears the stored reason.
 */
#include "Corvale/capture/KeptAudio.h"

#include "Corvale/capture/SilenceChunker.h"

namespace Corvale {

void KeptAudio::keep(AudioChunk chunk)
{
    std::lock_guard guard(mutex_);
    sampleCount_ += static_cast<std::int64_t>(chunk.samples.size());
    // Pre-increment makes ids start at 1, and since discard() does not reset the counter, an id
    // taken before a discard matches nothing afterwards.
    entries_.push_back({ ++lastID_, std::move(chunk) });
}

std::optional<KeptAudio::Entry> KeptAudio::oldest() const
{
    std::lock_guard guard(mutex_);
    if (entries_.empty()) {
        return std::nullopt;
    }
    return entries_.front();
}

void KeptAudio::remove(std::uint64_t id)
{
    std::lock_guard guard(mutex_);
    std::erase_if(entries_, [this, id](const Entry& entry) {
        if (entry.id != id) {
            return false;
        }
        sampleCount_ -= static_cast<std::int64_t>(entry.chunk.samples.size());
        return true;
    });
    if (entries_.empty()) {
        reason_ = nullptr;
    }
}

void KeptAudio::discard()
{
    std::lock_guard guard(mutex_);
    entries_.clear();
    sampleCount_ = 0;
    reason_ = nullptr;
}

bool KeptAudio::isEmpty() const
{
    std::lock_guard guard(mutex_);
    return entries_.empty();
}

std::chrono::milliseconds KeptAudio::duration() const
{
    std::lock_guard guard(mutex_);
    // Integer division truncates, so samples short of a whole millisecond at the end are dropped.
    return std::chrono::milliseconds(sampleCount_ / SilenceChunker::samplesPerMillisecond);
}

std::exception_ptr KeptAudio::reason() const
{
    std::lock_guard guard(mutex_);
    return reason_;
}

void KeptAudio::setReason(std::exception_ptr why)
{
    std::lock_guard guard(mutex_);
    reason_ = std::move(why);
}

} // namespace Corvale
