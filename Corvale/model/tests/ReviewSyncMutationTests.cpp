/*
 * Tests the JSON form of ReviewSyncMutation. mutationID, reviewID and kind are required. archive,
 * issueID, selected, focusType and feedbackReason are optional and written only when set. The
 * tests cover the minimal three-key form, round trips of create, dismiss and focus mutations,
 * decoding that accepts ids in either case and nulls as absent, and rejection of missing or
 * mistyped values, including a nested archive that fails its own decoding.
 */
#include "Corvale/model/ReviewSyncMutation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Corvale;
using Platform::Uuid;
using Platform::json::DecodingError;
using Platform::json::Json;

namespace {

Uuid uuid(const char* text)
{
    // Dereferences the result unchecked; every text passed here is a well-formed id.
    return *Uuid::fromString(text);
}

const Uuid reviewID = uuid("0B7E3F70-1C2D-4E5F-8A9B-0C1D2E3F4A5B");
const Uuid issueID = uuid("00000000-0000-4000-8000-000000000001");

// A one-issue archive with that issue highlighted, used as the payload of the create mutation.
ReviewArchive sampleArchive()
{
    CoachingIssue issue(issueID, IssueType::clarity, "Lead with the point", "You buried the answer.",
        "Listeners lose the thread.", "The answer is yes.", "Answer first.", "so basically", 70, { "Yes." });
    return ReviewArchive(reviewID, uuid("6F1C2A3B-4D5E-4F60-8172-839405A6B7C8"),
        Platform::json::decodeDate(800000000.25), Platform::json::decodeDate(800007200.5),
        QStringLiteral("本地模板分析"), QStringLiteral("规则初筛"), 4, 1, { issue }, {}, { issueID });
}

Json deleteMutation()
{
    return Json { { "mutationID", "m_1" }, { "reviewID", reviewID.uuidString() }, { "kind", "delete" } };
}

} // namespace

TEST(ReviewSyncMutationTest, AChangeWithoutOptionalFieldsWritesOnlyItsThreeKeys)
{
    const ReviewSyncMutation mutation = ReviewSyncMutation::fromJson(deleteMutation());
    EXPECT_EQ(mutation.mutationID, "m_1");
    EXPECT_EQ(mutation.reviewID, reviewID);
    EXPECT_EQ(mutation.kind, "delete");
    // Every optional field is empty after decoding a record that lacks them.
    EXPECT_FALSE(
        mutation.archive || mutation.issueID || mutation.selected || mutation.focusType || mutation.feedbackReason);
    EXPECT_EQ(mutation.toJson(), deleteMutation());
}

TEST(ReviewSyncMutationTest, EveryFieldSurvivesARoundTrip)
{
    ReviewSyncMutation create("m_create", reviewID, "create");
    create.archive = sampleArchive();
    ReviewSyncMutation dismiss("m_dismiss", reviewID, "dismiss");
    dismiss.issueID = issueID;
    dismiss.selected = false;
    dismiss.feedbackReason = IssueFeedback::notImportant;
    ReviewSyncMutation focus("m_focus", reviewID, "focus");
    focus.focusType = IssueType::pacePauses;

    // Each mutation is encoded, written to text, parsed and decoded, and must then re-encode to
    // the same JSON.
    for (const ReviewSyncMutation& mutation : { create, dismiss, focus }) {
        const Json json = mutation.toJson();
        EXPECT_EQ(ReviewSyncMutation::fromJson(Platform::json::parse(Platform::json::write(json))).toJson(), json)
            << json.dump();
    }
    EXPECT_EQ(create.toJson()["archive"], sampleArchive().toJson());
    // selected=false is written as a boolean rather than omitted, so a key is dropped only when
    // the optional is empty.
    EXPECT_EQ(dismiss.toJson(),
        (Json { { "mutationID", "m_dismiss" }, { "reviewID", reviewID.uuidString() }, { "kind", "dismiss" },
            { "issueID", issueID.uuidString() }, { "selected", false }, { "feedbackReason", "notImportant" } }));
    EXPECT_EQ(focus.toJson()["focusType"], "pacePauses");
}

TEST(ReviewSyncMutationTest, IdsAreReadInEitherCaseAndNullsAreAbsent)
{
    Json json = deleteMutation();
    json["reviewID"] = "0b7e3f70-1c2d-4e5f-8a9b-0c1d2e3f4a5b";
    // Explicit nulls for every optional key decode as absent, so re-encoding drops them and gives
    // back the three-key form.
    for (const char* key : { "archive", "issueID", "selected", "focusType", "feedbackReason" }) {
        json[key] = nullptr;
    }
    const ReviewSyncMutation mutation = ReviewSyncMutation::fromJson(json);
    EXPECT_EQ(mutation.reviewID, reviewID);
    EXPECT_EQ(mutation.toJson(), deleteMutation());
}

TEST(ReviewSyncMutationTest, MissingOrMistypedFieldsFailTheRecord)
{
    struct Case {
        const char* key;
        Json value; // null here removes the key
    };
    // Required keys fail when absent or wrongly typed. Optional keys fail when present with a
    // wrong type or an unknown enum name, and selected accepts only a boolean, not 1.
    const std::vector<Case> cases {
        { "mutationID", nullptr },
        { "reviewID", nullptr },
        { "kind", nullptr },
        { "mutationID", 7 },
        { "reviewID", "not-a-uuid" },
        { "kind", Json::array() },
        { "issueID", 5 },
        { "selected", "yes" },
        { "selected", 1 },
        { "focusType", "pace_pauses" },
        { "feedbackReason", "Useful" },
        { "archive", Json { { "id", reviewID.uuidString() } } },
        { "archive", "create" },
    };
    for (const Case& c : cases) {
        Json json = deleteMutation();
        if (c.value.is_null()) {
            json.erase(c.key);
        } else {
            json[c.key] = c.value;
        }
        EXPECT_THROW(ReviewSyncMutation::fromJson(json), DecodingError) << json.dump();
    }
}
