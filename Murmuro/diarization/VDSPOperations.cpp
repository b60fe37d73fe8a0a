/*
 * Implements the embedding arithmetic as plain index-order loops. Normalization builds on the sum
 * of squares, which is the dot product of a vector with itself. The matrix-vector product copies
 * the rows into one row-major buffer and hands it to the platform's matrix routine. The dot
 * product reads b at a's indices, so callers keep the lengths equal, while the matrix product
 * checks its lengths and throws on a mismatch.
 */
#include "Murmuro/diarization/VDSPOperations.h"

#include "Platform/dsp/MatrixProducts.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>

namespace Murmuro {

namespace {

// Smallest divisor l2Normalize uses, so an all-zero vector is multiplied by 1e12 and stays zero
// instead of being divided by zero.
constexpr float normFloor = 1e-12f;

} // namespace

std::vector<float> VDSPOperations::l2Normalize(std::span<const float> vector)
{
    std::vector<float> scaled(vector.begin(), vector.end());
    if (scaled.empty()) {
        return scaled;
    }
    const float norm = std::sqrt(sumOfSquares(vector));
    // NaN fails the comparison and stays NaN.
    const float scale = 1.0f / (norm <= normFloor ? normFloor : norm);
    for (float& value : scaled) {
        value *= scale;
    }
    return scaled;
}

float VDSPOperations::dotProduct(std::span<const float> a, std::span<const float> b)
{
    float sum = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sum += a[i] * b[i];
    }
    return sum;
}

float VDSPOperations::sumOfSquares(std::span<const float> vector)
{
    return dotProduct(vector, vector);
}

float VDSPOperations::sum(std::span<const float> vector)
{
    float total = 0.0f;
    for (const float value : vector) {
        total += value;
    }
    return total;
}

float VDSPOperations::logSumExp(std::span<const float> values)
{
    if (values.empty()) {
        return -std::numeric_limits<float>::infinity();
    }
    float largest = values.front();
    for (const float value : values) {
        if (largest < value) {
            largest = value;
        }
    }
    // Nothing but −infinity sums to 0; shifting by −infinity would give NaN.
    if (largest == -std::numeric_limits<float>::infinity()) {
        return largest;
    }
    // After the shift every term is exp of a value at most 0, so none exceeds 1 and the sum cannot
    // overflow. For example, {0, 0} gives a shift of 0, a total of 2 and a result of ln 2.
    float total = 0.0f;
    for (const float value : values) {
        total += std::exp(value - largest);
    }
    return largest + std::log(total);
}

std::vector<float> VDSPOperations::matrixVectorMultiply(
    const std::vector<std::vector<float>>& matrix, std::span<const float> vector)
{
    if (matrix.empty()) {
        return {};
    }
    const std::size_t columns = matrix.front().size();
    if (vector.size() != columns) {
        throw std::invalid_argument("matrix-vector product: the vector does not match the rows");
    }
    std::vector<float> product(matrix.size(), 0.0f);
    // With zero columns each row's product is 0, and the platform routine is not called.
    if (columns == 0) {
        return product;
    }
    // The platform routine takes one contiguous row-major buffer, so the rows are copied into it
    // one after another, and each row's length is checked on the way.
    std::vector<float> rowMajor;
    rowMajor.reserve(matrix.size() * columns);
    for (const auto& row : matrix) {
        if (row.size() != columns) {
            throw std::invalid_argument("matrix-vector product: rows differ in length");
        }
        rowMajor.insert(rowMajor.end(), row.begin(), row.end());
    }
    Platform::dsp::multiply({ rowMajor, matrix.size(), columns }, vector, product);
    return product;
}

} // namespace Murmuro
