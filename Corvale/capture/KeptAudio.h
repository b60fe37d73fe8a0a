#pragma once

#include "Corvale/capture/AudioChunk.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>

namespace Corvale {

// The audio of a workday that no live recogniser has answered, in memory
// until its models load again: the chunk whose recogniser stopped or did
// not answer, and every chunk of that run after it, in order, each with
// its start on the timeline of the run it was taken in. Live chunks a
// working recogniser refused are never here; a kept chunk it refuses stays.
//
// Thread-safe: the runs' jobs keep and take chunks on the engine executor,
// the GUI thread asks how much is kept and discards it.
class KeptAudio {
public:
    struct Entry {
        std::uint64_t id = 0;
        AudioChunk chunk;
    };

    // Adds `chunk` behind what is kept.
    void keep(AudioChunk chunk);
    // The oldest chunk kept; none when nothing is.
    std::optional<Entry> oldest() const;
    // Removes the entry, once its words are delivered; no-op when it has
    // gone already (discarded meanwhile).
    void remove(std::uint64_t id);
    void discard();

    bool isEmpty() const;
    // How long the kept audio lasts, 16 kHz samples to milliseconds.
    std::chrono::milliseconds duration() const;

    // Why it is still kept, as the last report said: the recogniser that
    // should have taken it stopped, or refused it (KeptAudioRefusedError);
    // null when unknown.
    std::exception_ptr reason() const;
    void setReason(std::exception_ptr why);

private:
    mutable std::mutex mutex_;
    std::deque<Entry> entries_;
    std::int64_t sampleCount_ = 0;
    std::uint64_t lastID_ = 0;
    std::exception_ptr reason_;
};

} // namespace Corvale
