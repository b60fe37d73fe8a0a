/*
 * Tests the JSON coding of CoachingPolicy: the exact encoded form of a default policy, the base
 * cloud prompt text, lossless round trips, strict rejection of missing or mistyped keys,
 * acceptance of unknown keys and unbounded numbers, equality, and the weight lookup. Each test
 * starts from defaultPolicy(), which fixes updatedAt so that encoded dates can be reproduced. The
 * parameterized decoding suite changes one key of that encoded record per case and checks whether
 * fromJson throws json::DecodingError.
 */
#include "Corvale/model/CoachingPolicy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

using namespace Corvale;
namespace json = Platform::json;
using json::Json;

namespace {

// 2023-03-08 in seconds since 2001, with a fraction that must survive coding.
const CoachingPolicy::Date kMadeAt = json::decodeDate(700000000.123456);

// Pins updatedAt to kMadeAt so every encoded default has a known date. The other fields keep their
// in-class defaults, which DefaultEncodesEveryDefault spells out key by key.
CoachingPolicy defaultPolicy()
{
    return CoachingPolicy { .updatedAt = kMadeAt };
}

CoachingPolicy decoded(const Json& object)
{
    return CoachingPolicy::fromJson(object);
}

} // namespace

TEST(CoachingPolicy, DefaultEncodesEveryDefault)
{
    const Json encoded = defaultPolicy().toJson();
    const Json expectedLocal {
        { "maximumPreliminaryCandidates", 80 },
        { "maximumCloudCandidates", 40 },
        { "timeWindowSeconds", 900 },
        { "fillerSignal", 3.0 },
        { "hedgeSignal", 2.0 },
        { "longSentenceSignal", 1.0 },
        { "clauseSignal", 1.0 },
        { "importanceByType", Json::object() },
        { "accuracyByType", Json::object() },
    };
    const Json expectedCloud {
        { "maximumIssues", 8 },
        { "importanceByType", Json::object() },
        { "accuracyByType", Json::object() },
    };
    EXPECT_EQ(encoded.at("version"), 1);
    EXPECT_EQ(encoded.at("revision"), 0);
    // Compared as a double because the date is written as seconds. The fractional part checks that
    // sub-second precision is not truncated on encoding.
    EXPECT_DOUBLE_EQ(encoded.at("updatedAt").get<double>(), 700000000.123456);
    EXPECT_EQ(encoded.at("local"), expectedLocal);
    EXPECT_EQ(encoded.at("cloud"), expectedCloud);
    EXPECT_EQ(encoded.at("cloudPrompt"), std::string(CoachingPolicy::baseCloudPrompt));
    // Exactly six top-level keys, so encoding adds nothing beyond the ones checked above.
    EXPECT_EQ(encoded.size(), 6u);
}

TEST(CoachingPolicy, BasePromptIsFiveAsciiLinesWithoutATrailingLineFeed)
{
    const std::string prompt = CoachingPolicy::baseCloudPrompt;
    EXPECT_EQ(prompt.size(), 1741u);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Splits on each line feed and pushes the piece after the last one once the loop ends. A
    // trailing line feed would therefore produce an empty sixth line and fail the count of five.
    for (std::size_t end; (end = prompt.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(prompt.substr(start, end - start));
    }
    lines.push_back(prompt.substr(start));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0],
        "You are a careful English workplace-speaking coach. Return Chinese explanations and English practice "
        "sentences.");
    EXPECT_TRUE(lines[3].find("framing such as \"You can say\", \"Try saying\", or \"A better version is\".")
        != std::string::npos);
    EXPECT_TRUE(lines[4].ends_with("Avoid repeating the same explanation across fields."));
    // Every character must be printable ASCII or a line feed, so building the default cloudPrompt
    // with QString::fromLatin1 below keeps the text unchanged.
    for (const char c : prompt) {
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << int(c);
    }
    // A value-initialized policy carries the base prompt as its cloudPrompt.
    EXPECT_EQ(CoachingPolicy {}.cloudPrompt, QString::fromLatin1(CoachingPolicy::baseCloudPrompt));
}

TEST(CoachingPolicy, RoundTripKeepsEveryFieldIncludingUnknownMapNames)
{
    CoachingPolicy policy = defaultPolicy();
    policy.revision = 7;
    policy.local.maximumPreliminaryCandidates = 12;
    policy.local.fillerSignal = 2.75;
    // The maps are keyed by plain strings, so a name that is not a current issue type, such as
    // retiredType, must still survive coding with its weight.
    policy.local.importanceByType = { { "fluencyFillers", 10 }, { "retiredType", -30 } };
    policy.local.accuracyByType = { { "grammar", -40 } };
    policy.cloud.maximumIssues = 5;
    policy.cloud.importanceByType = { { "retiredType", -30 } };
    policy.cloudPrompt = "custom";

    // Goes through json::write and json::parse, not only toJson and fromJson, so the text form is
    // exercised as well.
    const CoachingPolicy back = decoded(json::parse(json::write(policy.toJson())));
    EXPECT_EQ(back, policy);
    EXPECT_EQ(back.local.importanceByType.at("retiredType"), -30);
    // Re-encoding the decoded value must give identical JSON, so nothing is lost or added in
    // either direction.
    EXPECT_EQ(back.toJson(), policy.toJson());
}

// Where a key lives in the encoded record, and what it is replaced with.
struct DecodeCase {
    const char* name;
    std::vector<std::string> path;
    // Absent: the key is removed.
    std::optional<Json> replacement;
    bool decodes;
};

class CoachingPolicyDecoding : public ::testing::TestWithParam<DecodeCase> { };

TEST_P(CoachingPolicyDecoding, IsStrict)
{
    const DecodeCase& decodeCase = GetParam();
    Json object = defaultPolicy().toJson();
    // Walks every key but the last with at(), which throws if an intermediate object is missing,
    // so parent ends at the object that holds the key being changed.
    Json* parent = &object;
    for (std::size_t index = 0; index + 1 < decodeCase.path.size(); ++index) {
        parent = &parent->at(decodeCase.path[index]);
    }
    // operator[] adds the key when it is absent, which is how the UnknownKey cases insert extra
    // keys.
    if (decodeCase.replacement) {
        (*parent)[decodeCase.path.back()] = *decodeCase.replacement;
    } else {
        parent->erase(decodeCase.path.back());
    }
    if (decodeCase.decodes) {
        EXPECT_NO_THROW(decoded(object));
    } else {
        EXPECT_THROW(decoded(object), json::DecodingError);
    }
}

// Builds one removal case for each required key at each level, and every one is expected to fail.
// The local and cloud maps share key names, so the case name alone is not unique.
std::vector<DecodeCase> missingKeyCases()
{
    std::vector<DecodeCase> cases;
    for (const char* key : { "version", "revision", "updatedAt", "local", "cloud", "cloudPrompt" }) {
        cases.push_back({ key, { key }, std::nullopt, false });
    }
    for (const char* key :
        { "maximumPreliminaryCandidates", "maximumCloudCandidates", "timeWindowSeconds", "fillerSignal", "hedgeSignal",
            "longSentenceSignal", "clauseSignal", "importanceByType", "accuracyByType" }) {
        cases.push_back({ key, { "local", key }, std::nullopt, false });
    }
    for (const char* key : { "maximumIssues", "importanceByType", "accuracyByType" }) {
        cases.push_back({ key, { "cloud", key }, std::nullopt, false });
    }
    return cases;
}

// Test names join path.front() with the key, e.g. Missing_local_importanceByType and
// Missing_cloud_importanceByType. A top-level key repeats itself, as in Missing_version_version.
INSTANTIATE_TEST_SUITE_P(MissingKey, CoachingPolicyDecoding, ::testing::ValuesIn(missingKeyCases()),
    [](const auto& info) { return "Missing_" + info.param.path.front() + "_" + info.param.name; });

INSTANTIATE_TEST_SUITE_P(Values, CoachingPolicyDecoding,
    ::testing::Values(DecodeCase { "IntegerForDouble", { "local", "fillerSignal" }, Json(3), true },
        DecodeCase { "WholeFloatForInteger", { "local", "timeWindowSeconds" }, Json(900.0), true },
        DecodeCase { "FractionForInteger", { "local", "timeWindowSeconds" }, Json(900.5), false },
        DecodeCase { "FractionForRevision", { "revision" }, Json(1.5), false },
        DecodeCase { "StringForDouble", { "local", "hedgeSignal" }, Json("2.0"), false },
        DecodeCase { "StringForInteger", { "cloud", "maximumIssues" }, Json("8"), false },
        DecodeCase { "BooleanForInteger", { "version" }, Json(true), false },
        DecodeCase { "NullVersion", { "version" }, Json(nullptr), false },
        DecodeCase { "NullPrompt", { "cloudPrompt" }, Json(nullptr), false },
        DecodeCase { "NullLocal", { "local" }, Json(nullptr), false },
        DecodeCase { "ArrayForCloud", { "cloud" }, Json::array(), false },
        DecodeCase { "NumberForPrompt", { "cloudPrompt" }, Json(1), false },
        DecodeCase { "StringForDate", { "updatedAt" }, Json("2024-01-01T00:00:00Z"), false },
        DecodeCase { "FractionalWeight", { "local", "importanceByType" }, Json { { "grammar", 1.5 } }, false },
        DecodeCase { "StringWeight", { "cloud", "accuracyByType" }, Json { { "grammar", "-20" } }, false },
        DecodeCase { "NullWeight", { "local", "accuracyByType" }, Json { { "grammar", nullptr } }, false },
        DecodeCase { "ArrayForMap", { "local", "importanceByType" }, Json::array(), false },
        DecodeCase { "OtherVersion", { "version" }, Json(2), true },
        DecodeCase { "NegativeLimit", { "local", "maximumCloudCandidates" }, Json(-5), true },
        DecodeCase { "UnknownKey", { "extra" }, Json { { "x", 1 } }, true },
        DecodeCase { "UnknownLocalKey", { "local", "extra" }, Json("x"), true }),
    [](const auto& info) { return std::string(info.param.name); });

// Decoding copies values as given. Version 2, an integer filler signal, a limit of -5 and a -100
// weight all come through unchanged, with no clamping and no defaults substituted.
TEST(CoachingPolicy, DecodingFillsInAndBoundsNothing)
{
    Json object = defaultPolicy().toJson();
    object["version"] = 2;
    object["local"]["fillerSignal"] = 3;
    object["local"]["maximumCloudCandidates"] = -5;
    object["local"]["importanceByType"] = { { "fluencyFillers", -100 } };
    const CoachingPolicy policy = decoded(object);
    EXPECT_EQ(policy.version, 2);
    EXPECT_EQ(policy.local.fillerSignal, 3.0);
    EXPECT_EQ(policy.local.maximumCloudCandidates, -5);
    EXPECT_EQ(weightFor(policy.local.importanceByType, IssueType::fluencyFillers), -100);
}

TEST(CoachingPolicy, EqualityCoversTheDateAndIgnoresMapOrder)
{
    CoachingPolicy later = defaultPolicy();
    // A one-microsecond shift must break equality, so dates are compared at full precision.
    later.updatedAt += std::chrono::microseconds(1);
    EXPECT_NE(later, defaultPolicy());

    Json forward = defaultPolicy().toJson();
    Json backward = forward;
    // The two maps differ only in the order of their keys in the text, so decoding must yield
    // equal policies.
    forward["local"]["importanceByType"] = json::parse(R"({"grammar": 10, "clarity": -20})");
    backward["local"]["importanceByType"] = json::parse(R"({"clarity": -20, "grammar": 10})");
    EXPECT_EQ(decoded(forward), decoded(backward));

    CoachingPolicy otherPrompt = defaultPolicy();
    otherPrompt.cloudPrompt += "x";
    EXPECT_NE(otherPrompt, defaultPolicy());
    CoachingPolicy otherCloud = defaultPolicy();
    otherCloud.cloud.maximumIssues = 9;
    EXPECT_NE(otherCloud, defaultPolicy());
}

TEST(CoachingPolicy, WeightLookupTreatsAMissingEntryAsZero)
{
    // Weights are looked up by type name. IssueType::clarity has no entry, so the lookup yields 0
    // rather than failing.
    const IssueTypeWeights weights { { "grammar", -20 } };
    EXPECT_EQ(weightFor(weights, IssueType::grammar), -20);
    EXPECT_EQ(weightFor(weights, IssueType::clarity), 0);
}
