#pragma once

#include "Platform/ml/MultiArray.h"

#include <cstdint>

namespace Murmuro {

// A strided view over the encoder output of one window, read one frame at a
// time into a joint step array without allocating.
//
// The encoder may lay its output out as [1, 1024, time] or [1, time, 1024]
// with any element strides; the view reads shape, strides and data pointer
// once, so a copy costs one strided loop. The view keeps the encoder output
// alive.
struct EncoderFrameView {
    // Elements in one frame; always 1024.
    std::int64_t hiddenSize = 0;
    // Frames that may be copied: min(time axis size, valid length).
    std::int64_t count = 0;
    Platform::ml::MultiArray array;
    int timeAxis = 2;
    int hiddenAxis = 1;
    // Strides of the two axes, in elements.
    std::int64_t timeStride = 0;
    std::int64_t hiddenStride = 0;
    // Element offset of frame 0 from basePointer. Platform arrays never have
    // negative strides, so this is always 0.
    std::int64_t timeBaseOffset = 0;
    const float* basePointer = nullptr;

    // Throws ASRError::processingFailed for a shape, batch, hidden size or data
    // type the joint cannot take, or when no frame is valid (`validLength` < 1).
    EncoderFrameView(const Platform::ml::MultiArray& encoderOutput, std::int64_t validLength);

    // Writes element j of frame `index` to destination[destinationStride * j]
    // for j in 0 ..< hiddenSize. The destination must hold that many strided
    // floats. Throws ASRError::processingFailed for an index outside
    // 0 ..< count; nothing is written then.
    void copyFrame(std::int64_t index, float* destination, std::int64_t destinationStride) const;
};

} // namespace Murmuro
