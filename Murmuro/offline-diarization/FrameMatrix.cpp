/*
 * Builds frame matrices and refuses a value block whose size differs from frameCount ×
 * columnCount; fromRows flattens equal-length rows into that block, one row after another.
 */
#include "Murmuro/offline-diarization/FrameMatrix.h"

#include <stdexcept>

namespace Murmuro {

FrameMatrix::FrameMatrix(std::size_t frameCount, std::size_t columnCount)
    : FrameMatrix(frameCount, columnCount, std::vector<float>(frameCount * columnCount, 0.0f))
{
}

FrameMatrix::FrameMatrix(std::size_t frameCount, std::size_t columnCount, std::vector<float> values)
    : frameCount_(frameCount)
    , columnCount_(columnCount)
    , values_(std::move(values))
{
    // Dividing instead of multiplying catches a frameCount × columnCount that overflows size_t and
    // could wrap round to equal the size; with zero columns any frame count fits an empty block.
    const bool fits = columnCount == 0 || frameCount <= values_.size() / columnCount;
    if (!fits || values_.size() != frameCount * columnCount) {
        throw std::invalid_argument("frame matrix values do not match its shape");
    }
}

FrameMatrix FrameMatrix::fromRows(const std::vector<std::vector<float>>& rows)
{
    // No rows give a 0 × 0 matrix.
    const std::size_t columns = rows.empty() ? 0 : rows.front().size();
    std::vector<float> values;
    values.reserve(rows.size() * columns);
    for (const auto& row : rows) {
        if (row.size() != columns) {
            throw std::invalid_argument("frame matrix rows differ in length");
        }
        values.insert(values.end(), row.begin(), row.end());
    }
    return FrameMatrix(rows.size(), columns, std::move(values));
}

} // namespace Murmuro
