#pragma once

#include <cstdint>
#include <vector>

namespace Murmuro {

// The live nodes of a centroid linkage in increasing order. Every node starts
// linked, merge nodes not yet made included; a node is dead exactly when its
// successor is 0.
class doubly_linked_list {
public:
    explicit doubly_linked_list(std::int32_t size)
        : succ(static_cast<std::size_t>(size) + 1)
        , pred(static_cast<std::size_t>(size) + 1)
    {
        for (std::int32_t i = 0; i < size; ++i) {
            succ[static_cast<std::size_t>(i)] = i + 1;
            pred[static_cast<std::size_t>(i) + 1] = i;
        }
    }

    void remove(std::int32_t idx)
    {
        const auto i = static_cast<std::size_t>(idx);
        if (idx == start) {
            start = succ[i];
        } else {
            succ[static_cast<std::size_t>(pred[i])] = succ[i];
            pred[static_cast<std::size_t>(succ[i])] = pred[i];
        }
        succ[i] = 0;
    }

    bool is_inactive(std::int32_t idx) const { return succ[static_cast<std::size_t>(idx)] == 0; }

    std::int32_t start = 0;
    std::vector<std::int32_t> succ;
    std::vector<std::int32_t> pred;
};

} // namespace Murmuro
