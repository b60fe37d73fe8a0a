#pragma once

#include <cstdint>

// Centroid-linkage agglomeration of vector data behind a flat interface: raw
// pointers, sizes and a status, and no exception crosses it.
//
// `input` holds n rows of `dim` doubles, row-major. On success the routine
// writes n − 1 dendrogram rows of 4 doubles to `output`, in merge order:
// the smaller and the larger joined node number, the Euclidean distance
// between the two clusters' centroids, and the new cluster's leaf count.
// Leaves are nodes 0 ... n − 1; the node made by row k is n + k. Rows are
// not sorted by height. Nothing is written unless the status is 0 and n ≥ 2.
//
// Status: 0 success (also n = 0 and n = 1); 1 a null pointer, or dim = 0;
// 2 n or dim not below 2^31; 3 `capacity` below 4(n − 1) doubles; 4 memory
// exhausted; 5 a NaN distance or another standard exception; 255 any other
// exception.
extern "C" std::int32_t fastcluster_compute_centroid_linkage(
    const double* input, std::uint64_t n, std::uint64_t dim, double* output, std::uint64_t capacity) noexcept;
