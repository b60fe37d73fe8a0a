#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace Murmuro {

struct StringUtils {
    StringUtils() = delete;

    // Levenshtein distance counted in user-perceived characters (extended
    // grapheme clusters); canonically equivalent characters are equal.
    static int levenshteinDistance(const std::string& first, const std::string& second);

    // Levenshtein distance counted in elements compared with ==. Insertion,
    // deletion and substitution cost 1 each; there is no transposition, so
    // "ab" and "ba" are 2 apart. Keeps the full (m + 1) × (n + 1) table, which
    // suits words and short phrases.
    template <typename Element>
    static int levenshteinDistance(const std::vector<Element>& first, const std::vector<Element>& second)
    {
        const std::size_t m = first.size();
        const std::size_t n = second.size();
        if (m == 0) {
            return static_cast<int>(n);
        }
        if (n == 0) {
            return static_cast<int>(m);
        }
        const std::size_t width = n + 1;
        std::vector<int> cell((m + 1) * width);
        for (std::size_t j = 0; j <= n; ++j) {
            cell[j] = static_cast<int>(j);
        }
        for (std::size_t i = 1; i <= m; ++i) {
            cell[i * width] = static_cast<int>(i);
            for (std::size_t j = 1; j <= n; ++j) {
                const int cost = first[i - 1] == second[j - 1] ? 0 : 1;
                cell[i * width + j] = std::min(std::min(cell[i * width + j - 1] + 1, cell[(i - 1) * width + j] + 1),
                    cell[(i - 1) * width + j - 1] + cost);
            }
        }
        return cell[m * width + n];
    }
};

} // namespace Murmuro
