#include "Murmuro/offline-diarization/CentroidDissimilarity.h"

#include "Murmuro/offline-diarization/nan_error.h"

#include <cmath>

namespace Murmuro {

namespace {

// Unless the build targets processors with FMA instructions, std::fma is
// a library call per component: two thirds of clustering an hour's
// embeddings went into those calls. The clone for processors that have
// the instructions does the same correctly rounded operations inline, so
// every processor gets the same sums.
__attribute__((target_clones("fma", "default"))) double fusedSquaredDistance(
    const double* a, const double* b, std::int32_t dim)
{
    double sum = 0;
    for (std::int32_t c = 0; c < dim; ++c) {
        const double difference = a[c] - b[c];
        sum = std::fma(difference, difference, sum);
    }
    return sum;
}

} // namespace

CentroidDissimilarity::CentroidDissimilarity(const double* rows, std::int32_t n, std::int32_t dim)
    : rows_(rows)
    , n_(n)
    , dim_(dim)
    , centroids_(static_cast<std::size_t>(n - 1) * static_cast<std::size_t>(dim))
    , members_(2 * static_cast<std::size_t>(n) - 1, 0.0)
{
    std::fill(members_.begin(), members_.begin() + n, 1.0);
}

const double* CentroidDissimilarity::vector(std::int32_t node) const
{
    if (node < n_) {
        return rows_ + static_cast<std::size_t>(node) * static_cast<std::size_t>(dim_);
    }
    return centroids_.data() + static_cast<std::size_t>(node - n_) * static_cast<std::size_t>(dim_);
}

double CentroidDissimilarity::sqeuclidean_extended(std::int32_t i, std::int32_t j) const
{
    const double sum = fusedSquaredDistance(vector(i), vector(j), dim_);
    if (std::isnan(sum)) {
        throw nan_error();
    }
    return sum;
}

void CentroidDissimilarity::merge(std::int32_t node, std::int32_t first, std::int32_t second)
{
    const double m1 = members_[static_cast<std::size_t>(first)];
    const double m2 = members_[static_cast<std::size_t>(second)];
    const double* x1 = vector(first);
    const double* x2 = vector(second);
    double* centroid = centroids_.data() + static_cast<std::size_t>(node - n_) * static_cast<std::size_t>(dim_);
    for (std::int32_t c = 0; c < dim_; ++c) {
        centroid[c] = std::fma(x1[c], m1, x2[c] * m2) / (m1 + m2);
    }
    members_[static_cast<std::size_t>(node)] = m1 + m2;
}

} // namespace Murmuro
