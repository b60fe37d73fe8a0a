#pragma once

#include "Platform/ml/MultiArray.h"

namespace Platform::ml {

// Copies between an array of any strides and dense, row-major bytes of the
// same shape and type, a run at a time where the innermost dimension is
// dense.
class StridedCopy {
public:
    // `destination` holds the array's count of elements.
    static void toDense(const MultiArray& source, void* destination);
    static void fromDense(const void* source, const MultiArray& destination);
};

} // namespace Platform::ml
