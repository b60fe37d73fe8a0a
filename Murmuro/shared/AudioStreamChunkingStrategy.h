#pragma once

namespace Murmuro {

// How an AudioStream advances from one chunk to the next.
enum class AudioStreamChunkingStrategy {
    // Every chunk starts one hop after the previous one; nothing written is
    // skipped unless the buffer overflows.
    useFixedSkip,
    // A chunk is always the newest audio; hops not read in time are dropped.
    useMostRecent,
};

} // namespace Murmuro
