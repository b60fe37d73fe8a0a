#pragma once

#include "Platform/ml/DataType.h"
#include "Platform/ml/ModelConfiguration.h"
#include "Platform/ml/MultiArray.h"

#include <cstdint>

namespace Murmuro {

// The recogniser's entry to the Neural Engine array layout (see
// ANEMemoryUtils). Stateless. Failures are Platform::PlatformError values of
// the domain "ANEOptimizer": -1 allocation, -2 view bounds, -3 data type.
class ANEOptimizer {
public:
    using MultiArray = Platform::ml::MultiArray;
    using Shape = MultiArray::Shape;
    using DataType = Platform::ml::DataType;

    // The three networks of the transducer.
    enum class ModelType {
        encoder,
        decoder,
        joint,
    };

    static constexpr std::int64_t aneAlignment = 64;
    static constexpr std::int64_t aneTileSize = 16;
    static constexpr const char* errorDomain = "ANEOptimizer";

    ANEOptimizer() = delete;

    // An aligned array with padded strides whose contents are not zeroed.
    static MultiArray createANEAlignedArray(const Shape& shape, DataType dataType);

    // The data type plays no part; kept so callers state what they lay out.
    static Shape calculateOptimalStrides(const Shape& shape, DataType dataType);

    // A view of `shape` (optimal strides) `offset` elements into `source`,
    // sharing and keeping alive its storage. Code -2 when it would reach
    // outside the storage the source spans.
    static MultiArray createZeroCopyView(const MultiArray& source, const Shape& shape, std::int64_t offset);

    // Reads the first and last element so their pages are resident.
    static void prefetchToNeuralEngine(const MultiArray& array);

    // A new float16 array of the input's shape holding its values. Code -3
    // unless the input is float32.
    static MultiArray convertToFloat16(const MultiArray& input);

    static Platform::ml::ComputeUnits optimalComputeUnits(ModelType modelType);
};

} // namespace Murmuro
