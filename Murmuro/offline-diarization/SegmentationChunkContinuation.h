#pragma once

namespace Murmuro {

// A segmentation chunk handler's answer: keep sending chunks, or send no
// more (segmentation itself goes on).
enum class SegmentationChunkContinuation {
    proceed,
    stop,
};

} // namespace Murmuro
