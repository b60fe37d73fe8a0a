#pragma once

#include <span>
#include <vector>

namespace Murmuro {

// Single-precision vector arithmetic for speaker embeddings. Plain loops that
// sum in index order, so a distance compares the same way against a threshold
// on every processor (the build keeps floating-point contraction off).
struct VDSPOperations {
    VDSPOperations() = delete;

    // The vector scaled to unit Euclidean length; a norm of 1e-12 or less is
    // taken as 1e-12, so an all-zero vector comes back all zero. Empty stays
    // empty; a NaN anywhere makes every value NaN.
    static std::vector<float> l2Normalize(std::span<const float> vector);

    // Both spans must have the same length.
    static float dotProduct(std::span<const float> a, std::span<const float> b);
    static float sumOfSquares(std::span<const float> vector);
    static float sum(std::span<const float> vector);

    // ln Σ exp(x), shifted by the largest value (a NaN never becomes the
    // shift); −infinity for an empty vector.
    static float logSumExp(std::span<const float> values);

    // One value per row: rows · vector. Every row and the vector hold the
    // first row's length, else std::invalid_argument.
    static std::vector<float> matrixVectorMultiply(
        const std::vector<std::vector<float>>& matrix, std::span<const float> vector);
};

} // namespace Murmuro
