#pragma once

#include <vector>

namespace Murmuro {

// The current window's tokens without the leading ones that repeat the
// previous window's tail, and how many leading tokens were dropped.
struct TokenDeduplicationResult {
    std::vector<int> deduped;
    int removedCount = 0;

    bool operator==(const TokenDeduplicationResult&) const = default;
};

} // namespace Murmuro
