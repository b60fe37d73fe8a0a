/*
 * Checks the encoder output once, at construction, and records which axis is time, the two strides
 * and the data pointer, so copyFrame only validates an index and runs one strided copy. The
 * constructor accepts only batch 1 with a 1024-wide axis in position 1 or 2, and only float32
 * data.
 */
#include "Murmuro/asr/EncoderFrameView.h"

#include "Murmuro/asr/ASRConstants.h"
#include "Murmuro/shared/ASRError.h"
#include "Murmuro/asr/StridedCopy.h"

#include <algorithm>
#include <string>

namespace Murmuro {

namespace {

using Platform::ml::DataType;
using Platform::ml::MultiArray;

constexpr std::int64_t kHiddenSize = ASRConstants::encoderHiddenSize;

} // namespace

EncoderFrameView::EncoderFrameView(const MultiArray& encoderOutput, std::int64_t validLength)
    : array(encoderOutput)
{
    const MultiArray::Shape& shape = encoderOutput.shape();
    if (shape.size() != 3) {
        throw ASRError::processingFailed("Invalid encoder output shape: " + encoderOutput.shapeString());
    }
    if (shape[0] != 1) {
        throw ASRError::processingFailed("Unsupported batch dimension: " + std::to_string(shape[0]));
    }
    // Axis 1 is tried first, so an output whose time axis is also 1024 long is read as [1, 1024,
    // time].
    if (shape[1] == kHiddenSize) {
        hiddenAxis = 1;
        timeAxis = 2;
    } else if (shape[2] == kHiddenSize) {
        hiddenAxis = 2;
        timeAxis = 1;
    } else {
        throw ASRError::processingFailed("Encoder hidden size mismatch: " + encoderOutput.shapeString());
    }
    hiddenStride = encoderOutput.strides()[static_cast<std::size_t>(hiddenAxis)];
    timeStride = encoderOutput.strides()[static_cast<std::size_t>(timeAxis)];
    // Frames past validLength are padding and are never copied: 188 encoder frames with a valid
    // length of 150 give count 150. A valid length below 1 throws just after this.
    count = std::min(shape[static_cast<std::size_t>(timeAxis)], validLength);
    if (count < 1) {
        throw ASRError::processingFailed("Encoder output has no frames");
    }
    if (encoderOutput.dataType() != DataType::float32) {
        throw ASRError::processingFailed(
            "Unsupported encoder output type: " + Platform::ml::dataTypeName(encoderOutput.dataType()));
    }
    basePointer = static_cast<const float*>(encoderOutput.dataPointer());
    hiddenSize = kHiddenSize;
    timeBaseOffset = 0;
}

void EncoderFrameView::copyFrame(std::int64_t index, float* destination, std::int64_t destinationStride) const
{
    // Every check runs before the copy, so a call that throws leaves the destination untouched.
    if (index < 0 || index >= count) {
        throw ASRError::processingFailed("Encoder frame index out of range: " + std::to_string(index));
    }
    const float* source = basePointer + index * timeStride + timeBaseOffset;
    if (hiddenStride == 0) {
        throw ASRError::processingFailed("Invalid hidden stride: 0");
    }
    // Sizes and strides that do not fit in 32 bits are refused before the copy instead of being
    // narrowed.
    if (!StridedCopy::fitsInt32(hiddenSize)) {
        throw ASRError::processingFailed("Hidden size exceeds supported range");
    }
    if (!StridedCopy::fitsInt32(hiddenStride)) {
        throw ASRError::processingFailed("Hidden stride exceeds supported range");
    }
    if (!StridedCopy::fitsInt32(destinationStride)) {
        throw ASRError::processingFailed("Destination stride exceeds supported range");
    }
    StridedCopy::copy(hiddenSize, source, hiddenStride, destination, destinationStride);
}

} // namespace Murmuro
