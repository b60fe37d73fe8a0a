/*
 * Implements resetMultiArray. Null arrays and element types other than Float32 and Int32 are
 * skipped. Non-dense layouts are written element by element through setValue, while dense ones are
 * filled straight through the raw data pointer; in both cases the value is converted once, to
 * float or to a clamped, truncated int32.
 */
#include "Murmuro/streaming/MultiArrayReset.h"

#include <algorithm>
#include <cstdint>

namespace Murmuro {

namespace {

// Truncated toward zero and held within the type, so no value is undefined.
std::int32_t int32Value(double value)
{
    // NaN is the only value unequal to itself; it becomes 0.
    if (!(value == value)) {
        return 0;
    }
    // Clamping first keeps the cast defined: 3e9 becomes 2147483647 and -2.7 becomes -2.
    return static_cast<std::int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
}

} // namespace

void resetMultiArray(Platform::ml::MultiArray& array, double value)
{
    using Platform::ml::DataType;
    if (array.isNull() || (array.dataType() != DataType::float32 && array.dataType() != DataType::int32)) {
        return;
    }
    if (!array.isDense()) {
        // The value passes through float for Float32 arrays, so the strided path stores the same
        // value as the dense fill.
        const double stored = array.dataType() == DataType::int32 ? static_cast<double>(int32Value(value))
                                                                  : static_cast<double>(static_cast<float>(value));
        for (std::int64_t index = 0; index < array.count(); ++index) {
            array.setValue(index, stored);
        }
        return;
    }
    if (array.dataType() == DataType::float32) {
        auto* data = static_cast<float*>(array.dataPointer());
        std::fill(data, data + array.count(), static_cast<float>(value));
    } else {
        auto* data = static_cast<std::int32_t*>(array.dataPointer());
        std::fill(data, data + array.count(), int32Value(value));
    }
}

} // namespace Murmuro
