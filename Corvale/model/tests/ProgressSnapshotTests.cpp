/*
 * Tests ProgressSnapshot: the threshold for comparability, rate lookup by metric kind, its
 * seven-key JSON form, strict decoding and exact equality. Positional construction runs turnCount,
 * wordCount, then the filler, hedge, long-turn and practice-signal rates, then the list of issue
 * types; ValueNamesEachRate and the JSON test confirm this order.
 */
#include "Corvale/model/ProgressSnapshot.h"

#include <gtest/gtest.h>

using namespace Corvale;
namespace json = Platform::json;

namespace {

ProgressSnapshot sampleSnapshot()
{
    // The long fractions check that doubles are written with enough digits to read back exactly.
    return ProgressSnapshot { 6, 120, 2.5, 0.8333333333333334, 1.6666666666666667, 3.3333333333333335,
        { IssueType::clarity, IssueType::fluencyFillers } };
}

} // namespace

TEST(ProgressSnapshot, ComparableFromFiveTurnsAndFortyWords)
{
    // Comparability needs at least five turns and at least forty words at once. Four turns with
    // 400 words fails, and so do 50 turns with 39 words.
    EXPECT_TRUE((ProgressSnapshot { 5, 40, 0, 0, 0, 0, {} }).isComparable());
    EXPECT_FALSE((ProgressSnapshot { 4, 400, 0, 0, 0, 0, {} }).isComparable());
    EXPECT_FALSE((ProgressSnapshot { 50, 39, 0, 0, 0, 0, {} }).isComparable());
}

TEST(ProgressSnapshot, ValueNamesEachRate)
{
    const ProgressSnapshot snapshot { 5, 40, 1, 2, 3, 4, {} };
    EXPECT_EQ(snapshot.value(ProgressMetricKind::fillerRate), 1);
    EXPECT_EQ(snapshot.value(ProgressMetricKind::hedgeRate), 2);
    EXPECT_EQ(snapshot.value(ProgressMetricKind::longTurnRate), 3);
    EXPECT_EQ(snapshot.value(ProgressMetricKind::practiceSignalRate), 4);
}

TEST(ProgressSnapshot, JsonHasExactlyTheSevenFieldsAndRoundTrips)
{
    const json::Json encoded = sampleSnapshot().toJson();
    // json::write emits keys in alphabetical order with no spaces, so the expected text can be a
    // fixed string.
    EXPECT_EQ(json::write(encoded),
        R"({"fillerRate":2.5,"hedgeRate":0.8333333333333334,"issueTypes":["clarity","fluencyFillers"],)"
        R"("longTurnRate":1.6666666666666667,"practiceSignalRate":3.3333333333333335,"turnCount":6,"wordCount":120})");
    EXPECT_EQ(ProgressSnapshot::fromJson(json::parse(json::write(encoded))), sampleSnapshot());

    // Whole-number rates may come back as JSON integers.
    const json::Json integral = json::parse(
        R"({"turnCount":0,"wordCount":0,"fillerRate":0,"hedgeRate":0,"longTurnRate":0,"practiceSignalRate":0,"issueTypes":[]})");
    // A value-initialized snapshot equals one with zero counts and rates and no issue types.
    EXPECT_EQ(ProgressSnapshot::fromJson(integral), ProgressSnapshot {});
}

TEST(ProgressSnapshot, DecodingRequiresEveryKeyWithItsType)
{
    const json::Json valid = sampleSnapshot().toJson();
    for (const char* key :
        { "turnCount", "wordCount", "fillerRate", "hedgeRate", "longTurnRate", "practiceSignalRate", "issueTypes" }) {
        json::Json missing = valid;
        missing.erase(key);
        EXPECT_THROW(ProgressSnapshot::fromJson(missing), json::DecodingError) << key;
        json::Json null = valid;
        // For every key, null is rejected just as an absent key is.
        null[key] = nullptr;
        EXPECT_THROW(ProgressSnapshot::fromJson(null), json::DecodingError) << key;
    }
    const std::pair<const char*, json::Json> wrong[] = {
        { "turnCount", 6.5 },
        { "wordCount", "120" },
        { "fillerRate", "2.5" },
        { "issueTypes", json::Json::array({ "clarity", "unknownType" }) },
        { "issueTypes", json::Json::array({ 1 }) },
        { "issueTypes", "clarity" },
    };
    for (const auto& [key, value] : wrong) {
        json::Json changed = valid;
        changed[key] = value;
        EXPECT_THROW(ProgressSnapshot::fromJson(changed), json::DecodingError) << key << " " << value.dump();
    }
}

TEST(ProgressSnapshot, EqualityComparesIssueTypesInOrder)
{
    ProgressSnapshot reordered = sampleSnapshot();
    // The order of issue types matters for equality, and rates are compared exactly, so even a
    // 1e-12 change counts.
    std::swap(reordered.issueTypes[0], reordered.issueTypes[1]);
    EXPECT_NE(reordered, sampleSnapshot());
    ProgressSnapshot rate = sampleSnapshot();
    rate.hedgeRate += 1e-12;
    EXPECT_NE(rate, sampleSnapshot());
}
