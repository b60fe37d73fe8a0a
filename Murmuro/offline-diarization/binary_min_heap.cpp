#include "Murmuro/offline-diarization/binary_min_heap.h"

#include <utility>

namespace Murmuro {

binary_min_heap::binary_min_heap(double* A, std::int32_t size, std::int32_t nodeCapacity, std::int32_t first)
    : A(A)
    , size(size)
    , I(static_cast<std::size_t>(size))
    , R(static_cast<std::size_t>(nodeCapacity))
{
    // Nodes first … first + size − 1 take positions 0 … size − 1 in order.
    for (std::int32_t p = 0; p < size; ++p) {
        I[static_cast<std::size_t>(p)] = first + p;
        R[static_cast<std::size_t>(first + p)] = p;
    }
}

void binary_min_heap::heapify()
{
    // Sifts down from the last parent to the root, bottom-up.
    for (std::int32_t p = size / 2 - 1; p >= 0; --p) {
        update_geq_(p);
    }
}

void binary_min_heap::remove(std::int32_t node)
{
    const std::int32_t position = R[static_cast<std::size_t>(node)];
    --size;
    // The removed node held the last position, so shrinking alone keeps the heap.
    if (position == size) {
        return;
    }
    const std::int32_t moved = I[static_cast<std::size_t>(size)];
    I[static_cast<std::size_t>(position)] = moved;
    R[static_cast<std::size_t>(moved)] = position;
    // A[node] still holds the removed key. A larger moved key may need to sink, otherwise it may
    // need to rise.
    if (A[moved] > A[node]) {
        update_geq_(position);
    } else {
        update_leq_(position);
    }
}

void binary_min_heap::replace(std::int32_t node, std::int32_t replacement, double value)
{
    const std::int32_t position = R[static_cast<std::size_t>(node)];
    R[static_cast<std::size_t>(replacement)] = position;
    I[static_cast<std::size_t>(position)] = replacement;
    // Compared before A[replacement] is written, since replacement may be node itself.
    const bool grew = value > A[node];
    A[replacement] = value;
    if (grew) {
        update_geq_(position);
    } else {
        update_leq_(position);
    }
}

void binary_min_heap::update_geq_(std::int32_t i)
{
    for (;;) {
        std::int32_t j = 2 * i + 1;
        if (j >= size) {
            return;
        }
        // Equal keys never swap. The right child is taken only when it is strictly below the left.
        // For example, a parent at 5 with children 2 and 2 swaps left, while a parent at 3 with
        // children 3 and 2 swaps right.
        if (H(j) >= H(i)) {
            ++j;
            if (j >= size || H(j) >= H(i)) {
                return;
            }
        } else if (j + 1 < size && H(j + 1) < H(j)) {
            ++j;
        }
        swap(i, j);
        i = j;
    }
}

void binary_min_heap::update_leq_(std::int32_t i)
{
    // Rises only while strictly below its parent, so ties stay in place.
    while (i > 0 && H(i) < H((i - 1) / 2)) {
        swap(i, (i - 1) / 2);
        i = (i - 1) / 2;
    }
}

void binary_min_heap::swap(std::int32_t p, std::int32_t q)
{
    std::swap(I[static_cast<std::size_t>(p)], I[static_cast<std::size_t>(q)]);
    // Refreshes both inverse entries after the swap, keeping R[I[p]] = p.
    R[static_cast<std::size_t>(I[static_cast<std::size_t>(p)])] = p;
    R[static_cast<std::size_t>(I[static_cast<std::size_t>(q)])] = q;
}

} // namespace Murmuro
