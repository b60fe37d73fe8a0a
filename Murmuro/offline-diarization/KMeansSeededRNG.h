#pragma once

#include "Murmuro/offline-diarization/KMeansClustering.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace Murmuro {

// K-means' generator: a 64-bit linear congruential step whose output is the
// new state, unbiased draws by Lemire's multiply-and-reject, and a forward
// Fisher–Yates shuffle. Fixed so a seed always reproduces the clusters.
class KMeansClustering::SeededRNG {
public:
    explicit SeededRNG(std::uint64_t seed)
        : state_(seed)
    {
    }

    std::uint64_t next()
    {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return state_;
    }

    // Uniform in [0, n); n > 0.
    std::uint64_t draw(std::uint64_t n)
    {
        unsigned __int128 m = static_cast<unsigned __int128>(next()) * n;
        auto low = static_cast<std::uint64_t>(m);
        if (low < n) {
            const std::uint64_t threshold = (0 - n) % n;
            while (low < threshold) {
                m = static_cast<unsigned __int128>(next()) * n;
                low = static_cast<std::uint64_t>(m);
            }
        }
        return static_cast<std::uint64_t>(m >> 64);
    }

    template <typename T> void shuffle(std::vector<T>& values)
    {
        const std::size_t count = values.size();
        for (std::size_t i = 0; i + 1 < count; ++i) {
            const auto j = static_cast<std::size_t>(draw(count - i));
            std::swap(values[i], values[i + j]);
        }
    }

private:
    std::uint64_t state_;
};

} // namespace Murmuro
