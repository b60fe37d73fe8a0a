#pragma once

#include <cstddef>
#include <span>

namespace Platform::dsp {

// A row-major matrix of floats that the caller owns: element (r, c) at
// values[r·columns + c]. `values` holds exactly rows·columns floats.
struct MatrixView {
    std::span<const float> values;
    std::size_t rows = 0;
    std::size_t columns = 0;
};

// The same for doubles.
struct DoubleMatrixView {
    std::span<const double> values;
    std::size_t rows = 0;
    std::size_t columns = 0;
};

// Whether a product uses a matrix as it is or its transpose.
enum class Transpose { none, transposed };

} // namespace Platform::dsp
