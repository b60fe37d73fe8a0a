/*
 * Precomputes rotary cosines and sines for the first maxPosition positions. invFreq comes from
 * ropeTheta and headDim, and each table row is written by computeDynamic. Lookups copy rows out of
 * the tables when the whole request fits below maxPosition, and otherwise compute each row with
 * that same function, so table and computed values agree.
 */
#include "Murmuro/streaming/Qwen3RoPE.h"

#include "Murmuro/streaming/Qwen3AsrConfig.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace Murmuro {

namespace {

// Half a head's width; for the 128-wide head this is 64 frequencies.
constexpr std::size_t kRotaryHalf = Qwen3AsrConfig::headDim / 2;

void requireRotaryPosition(std::int64_t position)
{
    if (position < 0) {
        throw std::invalid_argument("Rotary position " + std::to_string(position) + " is negative");
    }
}

} // namespace

// sinTable is sized from cosTable, which is correct only because cosTable is declared, and so
// initialised, before it.
Qwen3RoPE::Qwen3RoPE()
    : invFreq(kRotaryHalf)
    , headDim(Qwen3AsrConfig::headDim)
    , cosTable(static_cast<std::size_t>(Qwen3AsrConfig::maxCacheSeqLen * Qwen3AsrConfig::headDim))
    , sinTable(cosTable.size())
    , maxPosition(Qwen3AsrConfig::maxCacheSeqLen)
{
    const float theta = static_cast<float>(Qwen3AsrConfig::ropeTheta);
    const float inverseDim = 1.0f / static_cast<float>(headDim);
    for (std::size_t i = 0; i < kRotaryHalf; ++i) {
        // Frequencies fall with i: i = 0 gives 1, and i = 63 gives θ^(−126/128).
        invFreq[i] = 1.0f / powf(theta, static_cast<float>(2 * i) * inverseDim);
    }
    for (std::int64_t p = 0; p < maxPosition; ++p) {
        const std::size_t row = static_cast<std::size_t>(p * headDim);
        // Row p starts at p × headDim, so each row occupies exactly one head's width.
        computeDynamic(p, cosTable.data() + row, sinTable.data() + row);
    }
}

void Qwen3RoPE::computeDynamic(std::int64_t position, float* cosOut, float* sinOut) const
{
    const float p = static_cast<float>(position);
    for (std::size_t j = 0; j < kRotaryHalf; ++j) {
        const float angle = invFreq[j] * p;
        // Column j and column j + 64 share one angle, which makes both halves of a row equal.
        cosOut[j] = cosOut[j + kRotaryHalf] = cosf(angle);
        sinOut[j] = sinOut[j + kRotaryHalf] = sinf(angle);
    }
}

Qwen3RoPE::Rows Qwen3RoPE::compute(std::int64_t position) const
{
    return computeRange(position, 1);
}

Qwen3RoPE::Rows Qwen3RoPE::computeRange(std::int64_t startPosition, std::int64_t count) const
{
    requireRotaryPosition(startPosition);
    if (count < 0) {
        throw std::invalid_argument("Rotary row count " + std::to_string(count) + " is negative");
    }
    const std::size_t width = static_cast<std::size_t>(headDim);
    Rows rows { std::vector<float>(static_cast<std::size_t>(count) * width),
        std::vector<float>(static_cast<std::size_t>(count) * width) };
    // The whole range must fit below maxPosition to use the tables. Start 500 with count 12 ends
    // at 512 and is copied; count 13 computes all 13 rows, even those below 512.
    if (startPosition + count <= maxPosition) {
        const auto begin = static_cast<std::ptrdiff_t>(startPosition * headDim);
        const auto end = static_cast<std::ptrdiff_t>((startPosition + count) * headDim);
        std::copy(cosTable.begin() + begin, cosTable.begin() + end, rows.first.begin());
        std::copy(sinTable.begin() + begin, sinTable.begin() + end, rows.second.begin());
        return rows;
    }
    for (std::int64_t i = 0; i < count; ++i) {
        const std::size_t offset = static_cast<std::size_t>(i) * width;
        computeDynamic(startPosition + i, rows.first.data() + offset, rows.second.data() + offset);
    }
    return rows;
}

void Qwen3RoPE::fill(std::int64_t position, std::span<float> cosOut, std::span<float> sinOut) const
{
    requireRotaryPosition(position);
    const std::size_t width = static_cast<std::size_t>(headDim);
    if (cosOut.size() < width || sinOut.size() < width) {
        throw std::invalid_argument("Rotary buffers hold fewer than " + std::to_string(width) + " values");
    }
    // Positions past the tables are computed directly into the caller's buffers. Only the first
    // headDim values are written, and any values beyond them are left as they were.
    if (position >= maxPosition) {
        computeDynamic(position, cosOut.data(), sinOut.data());
        return;
    }
    const auto row = static_cast<std::ptrdiff_t>(position * headDim);
    std::copy(cosTable.begin() + row, cosTable.begin() + row + headDim, cosOut.begin());
    std::copy(sinTable.begin() + row, sinTable.begin() + row + headDim, sinOut.begin());
}

} // namespace Murmuro
