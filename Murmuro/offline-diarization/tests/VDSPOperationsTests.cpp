/*
 * Tests VDSPOperations' log-sum-exp on empty, large and negative-infinity inputs, and its
 * matrix-vector product on empty, regular and mismatched shapes.
 */
#include "Murmuro/diarization/VDSPOperations.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace offline_vdsp_tests {

using Murmuro::VDSPOperations;
using ::testing::ElementsAre;

constexpr float infinity = std::numeric_limits<float>::infinity();

TEST(VDSPOperations, LogSumExpShiftsByTheLargestValue)
{
    // An empty input is the log of an empty sum, so it is negative infinity.
    EXPECT_EQ(VDSPOperations::logSumExp({}), -infinity);
    EXPECT_FLOAT_EQ(VDSPOperations::logSumExp(std::vector<float> { 0.0f, 0.0f }), std::log(2.0f));
    // Unshifted, e^1000 would overflow.
    EXPECT_FLOAT_EQ(VDSPOperations::logSumExp(std::vector<float> { 1000.0f, 1000.0f }), 1000.0f + std::log(2.0f));
    EXPECT_FLOAT_EQ(VDSPOperations::logSumExp(std::vector<float> { -infinity, 2.0f }), 2.0f);
    // All negative infinities stay negative infinity rather than becoming NaN from subtracting
    // infinity from itself.
    EXPECT_EQ(VDSPOperations::logSumExp(std::vector<float> { -infinity, -infinity }), -infinity);
}

TEST(VDSPOperations, MatrixVectorMultiply)
{
    EXPECT_TRUE(VDSPOperations::matrixVectorMultiply({}, std::vector<float> { 1.0f }).empty());
    // Rows of length zero against an empty vector give one zero per row.
    EXPECT_THAT(VDSPOperations::matrixVectorMultiply({ {}, {} }, {}), ElementsAre(0.0f, 0.0f));
    // 1·3 + 0·4 + 2·5 = 13, and 0·3 + 1·4 + 1·5 = 9.
    EXPECT_THAT(VDSPOperations::matrixVectorMultiply({ { 1, 0, 2 }, { 0, 1, 1 } }, std::vector<float> { 3, 4, 5 }),
        ElementsAre(13.0f, 9.0f));
    // Ragged rows and a vector whose length differs from the rows both throw invalid_argument.
    EXPECT_THROW(
        VDSPOperations::matrixVectorMultiply({ { 1, 2 }, { 3 } }, std::vector<float> { 1, 1 }), std::invalid_argument);
    EXPECT_THROW(VDSPOperations::matrixVectorMultiply({ { 1, 2 } }, std::vector<float> { 1 }), std::invalid_argument);
}

} // namespace offline_vdsp_tests
