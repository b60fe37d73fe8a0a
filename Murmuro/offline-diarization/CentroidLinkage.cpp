#include "Murmuro/offline-diarization/CentroidLinkage.h"

#include "Murmuro/offline-diarization/CentroidDissimilarity.h"
#include "Murmuro/offline-diarization/binary_min_heap.h"
#include "Murmuro/offline-diarization/doubly_linked_list.h"
#include "Murmuro/offline-diarization/nan_error.h"

#include <cmath>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

using Murmuro::binary_min_heap;
using Murmuro::CentroidDissimilarity;
using Murmuro::doubly_linked_list;

struct Merge {
    std::int32_t node1;
    std::int32_t node2;
    double distance;
};

// The generic nearest-neighbour-bound agglomeration: every live node but the
// lowest has a heap entry keyed by a lower bound of its (squared) distance to
// the nearest live node numbered below it, and n_nghbr names a candidate;
// bounds whose candidate died are recomputed only when they reach the top.
class CentroidLinkage {
public:
    CentroidLinkage(const double* input, std::int32_t n, std::int32_t dim)
        : n_(n)
        , distances_(input, n, dim)
        , n_nghbr_(2 * static_cast<std::size_t>(n) - 2)
        , mindist_(2 * static_cast<std::size_t>(n) - 2)
        , active_(2 * n - 1)
        , heap_(mindist_.data(), n - 1, 2 * n - 2, 1)
    {
        merges_.reserve(static_cast<std::size_t>(n) - 1);
    }

    void run()
    {
        initialBounds();
        for (std::int32_t i = n_; i < 2 * n_ - 1; ++i) {
            mergeClosestPair(i);
        }
    }

    // Output rows as the routine's contract describes them.
    void write(double* output) const
    {
        std::vector<double> sizes(merges_.size());
        for (std::size_t k = 0; k < merges_.size(); ++k) {
            const Merge& merge = merges_[k];
            sizes[k] = leafCount(merge.node1, sizes) + leafCount(merge.node2, sizes);
            double* row = output + 4 * k;
            row[0] = static_cast<double>(std::min(merge.node1, merge.node2));
            row[1] = static_cast<double>(std::max(merge.node1, merge.node2));
            row[2] = std::sqrt(merge.distance);
            row[3] = sizes[k];
        }
    }

private:
    double leafCount(std::int32_t node, const std::vector<double>& sizes) const
    {
        return node < n_ ? 1.0 : sizes[static_cast<std::size_t>(node - n_)];
    }

    std::int32_t& neighbour(std::int32_t node) { return n_nghbr_[static_cast<std::size_t>(node)]; }
    double& bound(std::int32_t node) { return mindist_[static_cast<std::size_t>(node)]; }

    void initialBounds()
    {
        for (std::int32_t i = 1; i < n_; ++i) {
            double min = distances_.sqeuclidean_extended(i, 0);
            std::int32_t nearest = 0;
            for (std::int32_t j = 1; j < i; ++j) {
                const double distance = distances_.sqeuclidean_extended(i, j);
                if (distance < min) {
                    min = distance;
                    nearest = j;
                }
            }
            bound(i) = min;
            neighbour(i) = nearest;
        }
        heap_.heapify();
    }

    // The nearest live node below `node`, scanning up from the list start;
    // a later node replaces the candidate only when strictly closer.
    std::pair<std::int32_t, double> nearestBelow(std::int32_t node) const
    {
        std::int32_t nearest = active_.start;
        double min = distances_.sqeuclidean_extended(node, nearest);
        for (std::int32_t j = active_.succ[static_cast<std::size_t>(nearest)]; j < node;
             j = active_.succ[static_cast<std::size_t>(j)]) {
            const double distance = distances_.sqeuclidean_extended(node, j);
            if (distance < min) {
                min = distance;
                nearest = j;
            }
        }
        return { nearest, min };
    }

    void mergeClosestPair(std::int32_t i)
    {
        std::int32_t idx1 = heap_.argmin();
        while (active_.is_inactive(neighbour(idx1))) {
            const auto [nearest, min] = nearestBelow(idx1);
            neighbour(idx1) = nearest;
            bound(idx1) = min;
            heap_.update_geq(idx1);
            idx1 = heap_.argmin();
        }
        const std::int32_t idx2 = neighbour(idx1);
        active_.remove(idx1);
        active_.remove(idx2);
        merges_.push_back({ idx1, idx2, bound(idx1) });
        if (i == 2 * n_ - 2) {
            return;
        }
        distances_.merge(i, idx1, idx2);
        const auto [nearest, min] = nearestBelow(i);
        neighbour(i) = nearest;
        // idx2's own entry, or, when idx2 was the lowest live node, the entry
        // of the new lowest, which has no smaller neighbour any more.
        heap_.remove(std::max(idx2, active_.start));
        heap_.replace(idx1, i, min);
    }

    std::int32_t n_;
    CentroidDissimilarity distances_;
    std::vector<std::int32_t> n_nghbr_;
    std::vector<double> mindist_;
    doubly_linked_list active_;
    binary_min_heap heap_;
    std::vector<Merge> merges_;
};

constexpr std::uint64_t indexLimit = std::uint64_t(1) << 31;

} // namespace

extern "C" std::int32_t fastcluster_compute_centroid_linkage(
    const double* input, std::uint64_t n, std::uint64_t dim, double* output, std::uint64_t capacity) noexcept
{
    if (input == nullptr || output == nullptr) {
        return 1;
    }
    if (n == 0) {
        return 0;
    }
    if (dim == 0) {
        return 1;
    }
    if (n >= indexLimit || dim >= indexLimit) {
        return 2;
    }
    if (capacity < 4 * n - 4) {
        return 3;
    }
    if (n == 1) {
        return 0;
    }
    try {
        // Node numbers run to 2n − 2 in 32 bits: past that the node tables
        // could not be held anyway.
        if (n > indexLimit / 2) {
            throw std::bad_alloc();
        }
        CentroidLinkage linkage(input, static_cast<std::int32_t>(n), static_cast<std::int32_t>(dim));
        linkage.run();
        linkage.write(output);
        return 0;
    } catch (const std::bad_alloc&) {
        return 4;
    } catch (const Murmuro::nan_error&) {
        return 5;
    } catch (const std::exception&) {
        return 5;
    } catch (...) {
        return 255;
    }
}
