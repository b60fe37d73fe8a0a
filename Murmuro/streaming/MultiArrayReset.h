#pragma once

#include "Platform/ml/MultiArray.h"

namespace Murmuro {

// Fills every element of a Float32 array with `value` as a float and of an
// Int32 array with it as an integer (truncated); arrays of other element
// types stay as they are.
void resetMultiArray(Platform::ml::MultiArray& array, double value);

} // namespace Murmuro
