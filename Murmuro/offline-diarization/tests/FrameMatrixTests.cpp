/*
 * Checks that FrameMatrix stores frames row by row, can be read by frame or by (frame, column),
 * and throws std::invalid_argument for shapes that its values do not fill.
 */
#include "Murmuro/offline-diarization/FrameMatrix.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using Murmuro::FrameMatrix;
using ::testing::ElementsAre;

TEST(FrameMatrix, HoldsFramesRowMajorAndRefusesValuesThatDoNotFitItsShape)
{
    const auto matrix = FrameMatrix::fromRows({ { 1, 2, 3 }, { 4, 5, 6 } });
    EXPECT_EQ(matrix.frameCount(), 2u);
    EXPECT_EQ(matrix.columnCount(), 3u);
    EXPECT_THAT(matrix.frame(1), ElementsAre(4, 5, 6));
    EXPECT_EQ(matrix(0, 2), 3);
    EXPECT_EQ(matrix, FrameMatrix(2, 3, { 1, 2, 3, 4, 5, 6 }));

    // Ragged rows throw, as does a value count short of rows times columns. A 2^62 by 8 shape also
    // throws, because its element count overflows 64 bits.
    EXPECT_THROW(FrameMatrix::fromRows({ { 1, 2 }, { 3 } }), std::invalid_argument);
    EXPECT_THROW(FrameMatrix(2, 3, { 1, 2, 3 }), std::invalid_argument);
    EXPECT_THROW(FrameMatrix(std::size_t(1) << 62, 8, {}), std::invalid_argument);
}

} // namespace
