#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace Murmuro {

// The rotary position values the Qwen3 decoder takes as "position_cos" and
// "position_sin": 128 per position, the two halves of a row equal. Rows of
// the first 512 positions (the key-value cache's capacity) come from tables
// built once; later rows are computed with the same single-precision
// arithmetic, so both give the same values.
//
// Immutable after construction; may be read from several threads. Every
// position is at least 0: a negative one throws std::invalid_argument.
struct Qwen3RoPE {
    // A pair of rows (or of concatenated rows): cosines, then sines.
    using Rows = std::pair<std::vector<float>, std::vector<float>>;

    Qwen3RoPE();

    // The 128-value rows of one position.
    Rows compute(std::int64_t position) const;
    // The rows of positions startPosition ..< startPosition + count, one
    // after the other (count × 128 values each).
    Rows computeRange(std::int64_t startPosition, std::int64_t count) const;
    // The rows of one position written into the first 128 values of each
    // buffer; std::invalid_argument when either holds fewer.
    void fill(std::int64_t position, std::span<float> cosOut, std::span<float> sinOut) const;

    // 1 / θ^(2i / 128) for i in 0..63.
    std::vector<float> invFreq;
    std::int64_t headDim = 128;
    // Position p at p × 128 … p × 128 + 127.
    std::vector<float> cosTable;
    std::vector<float> sinTable;
    // Rows in each table.
    std::int64_t maxPosition = 512;

private:
    void computeDynamic(std::int64_t position, float* cosOut, float* sinOut) const;
};

} // namespace Murmuro
