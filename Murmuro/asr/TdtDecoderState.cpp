/*
 * Builds and maintains the per-stream decoder state. The constructor allocates and zeroes both
 * recurrent arrays, reset zeroes them in place and drops the carried token, output and jump, and
 * update swaps in the arrays a decoder run returned.
 */
#include "Murmuro/asr/TdtDecoderState.h"

#include "Murmuro/asr/ASRConstants.h"
#include "Murmuro/shared/ANEOptimizer.h"
#include "Murmuro/shared/AppLogger.h"

#include <exception>
#include <string>

namespace Murmuro {

namespace {

using Platform::ml::DataType;
using Platform::ml::MultiArray;

const MultiArray::Shape kStateShape { 2, 1, ASRConstants::decoderHiddenSize };

// Element by element, so padded strides leave the padding alone.
void zero(MultiArray& array)
{
    // count() is the logical element count, so for shape [2, 1, 640] this sets 1280 values.
    const std::int64_t count = array.count();
    for (std::int64_t i = 0; i < count; ++i) {
        array.setValue(i, 0);
    }
}

// Aligned arrays come uninitialised.
MultiArray zeroedStateArray()
{
    MultiArray array = ANEOptimizer::createANEAlignedArray(kStateShape, DataType::float32);
    zero(array);
    return array;
}

} // namespace

TdtDecoderState::TdtDecoderState()
    : hiddenState(zeroedStateArray())
    , cellState(zeroedStateArray())
{
}

TdtDecoderState TdtDecoderState::make()
{
    try {
        // Only std::exception is logged; anything else passes through unlogged.
        return TdtDecoderState();
    } catch (const std::exception& error) {
        AppLogger("TDT").fault(std::string("Failed to allocate decoder state: ") + error.what());
        throw;
    }
}

void TdtDecoderState::reset()
{
    zero(hiddenState);
    zero(cellState);
    lastToken.reset();
    predictorOutput.reset();
    timeJump.reset();
}

void TdtDecoderState::update(const Platform::ml::FeatureProvider& decoderResult)
{
    static const std::string hiddenName = "h_out";
    static const std::string cellName = "c_out";
    // Each output replaces the handle, so copies of the state taken earlier keep the old arrays.
    if (const auto hidden = decoderResult.featureValue(hiddenName)) {
        hiddenState = hidden->multiArrayValue();
    }
    if (const auto cell = decoderResult.featureValue(cellName)) {
        cellState = cell->multiArrayValue();
    }
}

} // namespace Murmuro
