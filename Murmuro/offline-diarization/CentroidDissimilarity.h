#pragma once

#include <cstdint>
#include <vector>

namespace Murmuro {

// Squared Euclidean distances between the nodes of one centroid linkage:
// leaves read their input rows, merge node n + k reads the centroid stored
// for it in row k of a side buffer.
class CentroidDissimilarity {
public:
    // `rows` (n × dim doubles) must outlive the object.
    CentroidDissimilarity(const double* rows, std::int32_t n, std::int32_t dim);

    // Σ (a_c − b_c)² in component order, one fused multiply-add per
    // component; throws nan_error when the sum is NaN.
    double sqeuclidean_extended(std::int32_t i, std::int32_t j) const;

    // Stores the centroid of merge node `node` from its two children,
    // weighted by their member counts.
    void merge(std::int32_t node, std::int32_t first, std::int32_t second);

private:
    const double* vector(std::int32_t node) const;

    const double* rows_;
    std::int32_t n_;
    std::int32_t dim_;
    std::vector<double> centroids_;
    std::vector<double> members_;
};

} // namespace Murmuro
