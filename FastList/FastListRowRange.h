#pragma once

namespace fastlist {

// Consecutive rows: the first and how many.
struct FastListRowRange {
    int first = 0;
    int count = 0;

    friend bool operator==(const FastListRowRange&, const FastListRowRange&) = default;
};

} // namespace fastlist
