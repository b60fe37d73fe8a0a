#pragma once

#include <cstddef>

// glibc's stack for a thread that asks for none when the stack limit is
// unlimited (as some shells set it): a thread pool's worker may have no more.
// For tests of work that recurses as deep as its input says.
inline constexpr std::size_t kSmallestThreadStack = std::size_t { 2 } << 20;
