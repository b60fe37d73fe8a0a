#pragma once

#include <cstdint>
#include <vector>

namespace Murmuro {

// A min-heap of node numbers keyed by an external array A (indexed by node
// number), as the centroid linkage keeps its nearest-neighbour bounds. I maps
// heap positions to nodes, R nodes to positions. Comparisons follow the
// linkage's rules exactly, ties included, since they decide which of two
// equal candidates merges first.
class binary_min_heap {
public:
    // Holds nodes first ... first + size − 1 in that order, unsorted; call
    // heapify() before use. `nodeCapacity` is the number of node numbers R
    // covers.
    binary_min_heap(double* A, std::int32_t size, std::int32_t nodeCapacity, std::int32_t first);

    void heapify();
    std::int32_t argmin() const { return I[0]; }

    // After A[node] grew.
    void update_geq(std::int32_t node) { update_geq_(R[static_cast<std::size_t>(node)]); }
    void remove(std::int32_t node);
    // Node `replacement` takes `node`'s position with key `value`.
    void replace(std::int32_t node, std::int32_t replacement, double value);

private:
    double H(std::int32_t position) const { return A[I[static_cast<std::size_t>(position)]]; }
    void update_geq_(std::int32_t position);
    void update_leq_(std::int32_t position);
    void swap(std::int32_t p, std::int32_t q);

    double* A;
    std::int32_t size;
    std::vector<std::int32_t> I;
    std::vector<std::int32_t> R;
};

} // namespace Murmuro
