#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace Murmuro {

// Per-frame values of one segmentation window: frameCount rows of
// columnCount floats (classes or local speakers), row-major in one block. An
// hour of audio holds about a million frames, which lists of lists would
// allocate one by one.
class FrameMatrix {
public:
    FrameMatrix() = default;

    // Zero-filled.
    FrameMatrix(std::size_t frameCount, std::size_t columnCount);

    // `values` holds frameCount × columnCount floats, else
    // std::invalid_argument.
    FrameMatrix(std::size_t frameCount, std::size_t columnCount, std::vector<float> values);

    // One frame per row; every row as long as the first, else
    // std::invalid_argument.
    static FrameMatrix fromRows(const std::vector<std::vector<float>>& rows);

    std::size_t frameCount() const noexcept { return frameCount_; }
    std::size_t columnCount() const noexcept { return columnCount_; }

    // Frame f's values; f below frameCount().
    std::span<const float> frame(std::size_t f) const { return { values_.data() + f * columnCount_, columnCount_ }; }
    std::span<float> frame(std::size_t f) { return { values_.data() + f * columnCount_, columnCount_ }; }

    float operator()(std::size_t f, std::size_t column) const { return values_[f * columnCount_ + column]; }
    float& operator()(std::size_t f, std::size_t column) { return values_[f * columnCount_ + column]; }

    const std::vector<float>& values() const noexcept { return values_; }

    bool operator==(const FrameMatrix&) const = default;

private:
    std::size_t frameCount_ = 0;
    std::size_t columnCount_ = 0;
    std::vector<float> values_;
};

} // namespace Murmuro
