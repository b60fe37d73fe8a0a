#include "Murmuro/diarization/VDSPOperations.h"

#include <cmath>
#include <cstddef>

namespace Murmuro {

namespace {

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

} // namespace Murmuro
