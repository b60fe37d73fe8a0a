/*
 * Tests the JSON form of ProgressSignal: the exact five-key object produced from a sample, a round
 * trip through text, ids read in either case, and DecodingError for any missing key or wrongly
 * typed value.
 */
#include "Corvale/model/ProgressSignal.h"

#include <gtest/gtest.h>

using namespace Corvale;
namespace json = Platform::json;

namespace {

ProgressSignal sample()
{
    return ProgressSignal { *Platform::Uuid::fromString("0f8e1c1a-3b2d-4c5e-9f00-112233445566"),
        ProgressMetricKind::hedgeRate, QStringLiteral(u"表达更有把握"),
        QStringLiteral(u"每 100 词的保留语从近期的 2.0 个降到 1.0 个。"), 50 };
}

} // namespace

TEST(ProgressSignal, JsonFormAndRoundTrip)
{
    const json::Json encoded = sample().toJson();
    // The id is written in upper case, even though sample() parses it from lower-case text.
    EXPECT_EQ(encoded,
        (json::Json { { "id", "0F8E1C1A-3B2D-4C5E-9F00-112233445566" }, { "metric", "hedgeRate" },
            { "title", "表达更有把握" }, { "detail", "每 100 词的保留语从近期的 2.0 个降到 1.0 个。" },
            { "improvementPercent", 50 } }));
    EXPECT_EQ(ProgressSignal::fromJson(json::parse(json::write(encoded))), sample());

    json::Json lowerCaseId = encoded;
    lowerCaseId["id"] = "0f8e1c1a-3b2d-4c5e-9f00-112233445566";
    // Lower-case id text decodes to the same Uuid, so the case of the input does not matter.
    EXPECT_EQ(ProgressSignal::fromJson(lowerCaseId), sample());
}

TEST(ProgressSignal, DecodingRequiresEveryKeyWithItsType)
{
    const json::Json valid = sample().toJson();
    for (const char* key : { "id", "metric", "title", "detail", "improvementPercent" }) {
        json::Json missing = valid;
        missing.erase(key);
        EXPECT_THROW(ProgressSignal::fromJson(missing), json::DecodingError) << key;
    }
    // improvementPercent must be an integer, so 50.5 is rejected. An unparsable id, an unknown
    // metric name and a numeric title fail as well.
    const std::pair<const char*, json::Json> wrong[] = {
        { "id", "not-a-uuid" },
        { "metric", "hedge_rate" },
        { "title", 3 },
        { "improvementPercent", 50.5 },
    };
    for (const auto& [key, value] : wrong) {
        json::Json changed = valid;
        changed[key] = value;
        EXPECT_THROW(ProgressSignal::fromJson(changed), json::DecodingError) << key;
    }
}
