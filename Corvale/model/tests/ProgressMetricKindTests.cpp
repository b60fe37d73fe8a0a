/*
 * Checks each ProgressMetricKind case against a table of its raw name, Chinese display strings,
 * unit and minimum reduction, in the order allCases() returns them. Then it checks that raw names
 * parse only on an exact match and that fromJson throws DecodingError otherwise.
 */
#include "Corvale/model/ProgressMetricKind.h"

#include <gtest/gtest.h>

using namespace Corvale;
namespace json = Platform::json;

TEST(ProgressMetricKind, CasesNamesAndConstants)
{
    struct Row {
        ProgressMetricKind kind;
        const char* raw;
        const char* title;
        const char* shortName;
        const char* opening;
        const char* unit;
        double minimum;
    };
    const Row rows[] = {
        { ProgressMetricKind::fillerRate, "fillerRate", "填充词明显减少", "填充词", "每 100 词的填充词", " 个", 0.4 },
        { ProgressMetricKind::hedgeRate, "hedgeRate", "表达更有把握", "保留语", "每 100 词的保留语", " 个", 0.25 },
        { ProgressMetricKind::longTurnRate, "longTurnRate", "长句明显减少", "长句", "每 10 段中的长句", " 段", 0.75 },
        { ProgressMetricKind::practiceSignalRate, "practiceSignalRate", "需要练习的表达减少", "重点表达",
            "每 10 段中的重点表达", " 段", 0.75 },
    };
    // The table must list every case in allCases() order, because row i is compared with
    // allCases()[i].
    ASSERT_EQ(ProgressMetricKind::allCases().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        EXPECT_EQ(ProgressMetricKind::allCases()[i], row.kind);
        EXPECT_EQ(row.kind.rawValue(), QString::fromUtf8(row.raw));
        EXPECT_EQ(ProgressMetricKind::fromRawValue(row.raw), row.kind);
        EXPECT_EQ(row.kind.title(), QString::fromUtf8(row.title));
        EXPECT_EQ(row.kind.shortName(), QString::fromUtf8(row.shortName));
        EXPECT_EQ(row.kind.detailOpening(), QString::fromUtf8(row.opening));
        // The expected unit strings include their leading space, so the unit word is compared with
        // that space.
        EXPECT_EQ(row.kind.unitWord(), QString::fromUtf8(row.unit));
        EXPECT_EQ(row.kind.minimumReduction(), row.minimum);
    }
}

TEST(ProgressMetricKind, UnknownRawValuesGiveNothing)
{
    // Matching is exact and case-sensitive: a capitalized, snake_case, empty or space-padded name
    // gives nullopt. fromJson, by contrast, throws for an unknown name or a non-string value.
    for (const char* raw : { "FillerRate", "filler_rate", "", " hedgeRate" }) {
        EXPECT_FALSE(ProgressMetricKind::fromRawValue(raw).has_value()) << raw;
    }
    EXPECT_EQ(ProgressMetricKind::fromJson(json::Json("longTurnRate")), ProgressMetricKind::longTurnRate);
    EXPECT_THROW(ProgressMetricKind::fromJson(json::Json("long_turn_rate")), json::DecodingError);
    EXPECT_THROW(ProgressMetricKind::fromJson(json::Json(2)), json::DecodingError);
}
