/*
 * Tests the JSON form of BackendReviewImportContext, using the fixture's context(). Encoding
 * writes the optional progress baseline and checked focus only when they are set, and decoding a
 * written form gives back every field. Decoding refuses a required key that is missing, null or
 * mistyped by throwing DecodingError. A missing or null optional key decodes as unset, and unknown
 * keys and a lower-case session UUID are accepted.
 */
#include "Corvale/storage/BackendReviewImportContext.h"
#include "Corvale/storage/tests/BackendReviewImportFixture.h"

#include <gtest/gtest.h>

using namespace Corvale;
using namespace Corvale::import_testing;
using Platform::json::DecodingError;
using Platform::json::Json;

TEST(BackendReviewImportContext, CodedFormRoundTripsEveryField)
{
    auto original = context();
    // With neither optional field set, neither key appears. The session UUID is written in upper
    // case and the start time as plain seconds.
    Json json = original.toJson();
    EXPECT_FALSE(json.contains("progressBaseline"));
    EXPECT_FALSE(json.contains("checkedFocus"));
    EXPECT_EQ(json.at("sessionID"), "6F9619FF-8B86-4011-B42D-00C04FC964FF");
    EXPECT_EQ(json.at("startedAt"), 800'000'000.25);

    original.setProgressBaseline(baseline());
    original.setCheckedFocus(IssueType::grammar);
    json = original.toJson();
    EXPECT_EQ(json.at("checkedFocus"), "grammar");

    // The form is written to text and parsed again before decoding, so the round trip covers the
    // text form too.
    const auto decoded = BackendReviewImportContext::fromJson(Platform::json::parse(Platform::json::write(json)));
    EXPECT_EQ(decoded.accountID(), "account-1");
    EXPECT_EQ(decoded.taskID(), "task-1");
    EXPECT_EQ(decoded.sessionID(), original.sessionID());
    EXPECT_EQ(decoded.startedAt(), original.startedAt());
    ASSERT_EQ(decoded.submitted().size(), 2u);
    EXPECT_EQ(decoded.submitted()[0].text, original.submitted()[0].text);
    EXPECT_EQ(decoded.submitted()[1].id, "S2");
    EXPECT_EQ(decoded.policyRevision(), 4);
    EXPECT_EQ(decoded.visibleIssueLimit(), 5);
    EXPECT_EQ(decoded.screeningLabel(), "本地初筛 · 3 段");
    EXPECT_EQ(decoded.progressBaseline(), baseline());
    EXPECT_EQ(decoded.checkedFocus(), IssueType::grammar);
}

TEST(BackendReviewImportContext, DecodingIsStrictAboutRequiredKeysOnly)
{
    const Json complete = [] {
        auto value = context();
        value.setProgressBaseline(baseline());
        value.setCheckedFocus(IssueType::clarity);
        return value.toJson();
    }();

    for (const char* key : { "accountID", "taskID", "sessionID", "startedAt", "submitted", "policyRevision",
             "visibleIssueLimit", "screeningLabel" }) {
        Json missing = complete;
        missing.erase(key);
        EXPECT_THROW(BackendReviewImportContext::fromJson(missing), DecodingError) << key << " missing";
        // For each required field, null is refused just like a missing key.
        Json null = complete;
        null[key] = nullptr;
        EXPECT_THROW(BackendReviewImportContext::fromJson(null), DecodingError) << key << " null";
    }

    for (const char* key : { "progressBaseline", "checkedFocus" }) {
        Json missing = complete;
        missing.erase(key);
        Json null = complete;
        null[key] = nullptr;
        // Both the missing and the null form decode to an unset value, which then stays out of the
        // re-encoded JSON.
        for (const Json& json : { missing, null }) {
            const auto decoded = BackendReviewImportContext::fromJson(json);
            EXPECT_EQ(decoded.toJson().contains(key), false) << key;
        }
    }

    // Type checks are strict. 4.5 is no integer and "5" is no number. Focus names must match
    // exactly in case and spelling, and an array is not accepted as a baseline.
    const std::vector<std::pair<const char*, Json>> mistyped {
        { "policyRevision", 4.5 },
        { "visibleIssueLimit", "5" },
        { "sessionID", "not a uuid" },
        { "submitted", Json::object() },
        { "checkedFocus", "Grammar" },
        { "checkedFocus", "grammar_error" },
        { "progressBaseline", Json::array() },
        { "accountID", 7 },
    };
    for (const auto& [key, value] : mistyped) {
        Json json = complete;
        json[key] = value;
        EXPECT_THROW(BackendReviewImportContext::fromJson(json), DecodingError) << key << " = " << value.dump();
    }

    // A lower-case session UUID decodes to the same value, and the unknown key does not cause a
    // failure.
    Json lowerCaseID = complete;
    lowerCaseID["sessionID"] = "6f9619ff-8b86-4011-b42d-00c04fc964ff";
    lowerCaseID["unknownKey"] = true;
    EXPECT_EQ(BackendReviewImportContext::fromJson(lowerCaseID).sessionID(), context().sessionID());
}
