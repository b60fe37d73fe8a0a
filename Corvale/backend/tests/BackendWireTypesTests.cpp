#include "Corvale/backend/BackendDeletionStatus.h"
#include "Corvale/backend/BackendIdentity.h"
#include "Corvale/backend/BackendReviewTask.h"
#include "Corvale/backend/BackendSegment.h"
#include "Corvale/backend/BackendSessions.h"
#include "Corvale/backend/BackendSyncPage.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Corvale;
namespace json = Platform::json;
using json::Json;

namespace {

using Decoder = std::function<void(const Json&)>;

// A JSON value of another type than `value`, so a strict decoder must refuse it.
Json wrongType(const Json& value)
{
    if (value.is_string())
        return 5;
    if (value.is_boolean())
        return "true";
    if (value.is_number())
        return "5";
    if (value.is_array())
        return Json::object();
    return Json::array();
}

struct RecordTable {
    std::string name;
    Decoder decode;
    Json valid;
    std::vector<std::string> required;
    std::vector<std::string> optional;
    // Members that are integers, which must refuse a fraction.
    std::vector<std::string> integers;
};

Json evidenceJson()
{
    return { { "sourceID", "S1" }, { "partIndex", 0 }, { "start", 6 }, { "end", 11 }, { "quote", "world" } };
}

Json fullIssueJson()
{
    return {
        { "title", "Unclear point" },
        { "explanation", "The main point came last." },
        { "example", "Let's align on the goal first." },
        { "evidence", evidenceJson() },
        { "type", "clarity" },
        { "whyItMatters", "Listeners lose track." },
        { "practiceFocus", "Lead with the point." },
        { "practiceExamples", { "Let's align on the goal first." } },
        { "relevanceScore", 72.5 },
    };
}

Json resultJson()
{
    return { { "localOnly", false }, { "issues", { fullIssueJson() } }, { "schemaVersion", "coaching-review-v2" } };
}

Json taskJson()
{
    return {
        { "id", "task_1" },
        { "state", "succeeded" },
        { "provider", "openai" },
        { "localOnly", false },
        { "resultExpired", false },
        { "errorCode", "NONE" },
        { "result", resultJson() },
        { "modelID", "gpt-6-astra" },
        { "analyzedSegmentCount", 3 },
    };
}

// The smallest complete coded review archive: the eleven required keys.
Json archiveJson()
{
    return {
        { "id", "3F2504E0-4F89-11D3-9A0C-0305E82C3301" },
        { "sessionID", "6F1C2A3B-4D5E-4F60-8172-839405A6B7C8" },
        { "workdayStartedAt", 800000000.5 },
        { "reviewedAt", 800003600.25 },
        { "sourceLabel", "云端 AI 分析 · GPT-6 Astra" },
        { "screeningLabel", "规则初筛" },
        { "candidateCount", 4 },
        { "policyRevision", 1 },
        { "issues", Json::array() },
        { "dismissedIssueIDs", Json::array() },
        { "highlightedIssueIDs", { "0A2504E0-4F89-11D3-9A0C-0305E82C3301" } },
    };
}

Json eventJson()
{
    return {
        { "sequence", 12 },
        { "reviewID", "3F2504E0-4F89-11D3-9A0C-0305E82C3301" },
        { "mutationID", "m-1" },
        { "kind", "dismiss" },
        { "issueID", "0A2504E0-4F89-11D3-9A0C-0305E82C3301" },
        { "selected", true },
        { "focusType", "answerStructure" },
        { "feedbackReason", "notImportant" },
        { "archive", archiveJson() },
    };
}

std::vector<RecordTable> records()
{
    return {
        { "BackendSegment", [](const Json& j) { BackendSegment::fromJson(j); }, { { "id", "A" }, { "text", "t" } },
            { "id", "text" }, {}, {} },
        { "BackendIdentity", [](const Json& j) { BackendIdentity::fromJson(j); },
            { { "userID", "u1" }, { "email", "a@b.c" }, { "environment", "production" },
                { "accountDeletionAvailable", true }, { "reviewSyncAvailable", false } },
            { "userID", "environment" }, { "email", "accountDeletionAvailable", "reviewSyncAvailable" }, {} },
        { "BackendDeletionStatus", [](const Json& j) { BackendDeletionStatus::fromJson(j); },
            { { "operationID", "op" }, { "status", "processing" } }, { "operationID", "status" }, {}, {} },
        { "BackendSessions", [](const Json& j) { BackendSessions::fromJson(j); },
            { { "sessions", Json::array() }, { "next", { { "createdAt", 4 }, { "id", "s" } } } }, { "sessions" },
            { "next" }, {} },
        { "BackendSessions.Session", [](const Json& j) { BackendSessions::Session::fromJson(j); },
            { { "id", "s1" }, { "createdAt", 1 }, { "expiresAt", 2 }, { "current", true } },
            { "id", "createdAt", "expiresAt", "current" }, {}, { "createdAt", "expiresAt" } },
        { "BackendSessions.Cursor", [](const Json& j) { BackendSessions::Cursor::fromJson(j); },
            { { "createdAt", 42 }, { "id", "abc" } }, { "createdAt", "id" }, {}, { "createdAt" } },
        { "BackendReviewTask", [](const Json& j) { BackendReviewTask::fromJson(j); }, taskJson(),
            { "id", "state", "provider", "localOnly", "resultExpired" },
            { "errorCode", "result", "modelID", "analyzedSegmentCount" }, { "analyzedSegmentCount" } },
        { "BackendReviewTask.Result", [](const Json& j) { BackendReviewTask::Result::fromJson(j); }, resultJson(),
            { "localOnly", "issues" }, { "schemaVersion" }, {} },
        { "BackendReviewTask.Issue", [](const Json& j) { BackendReviewTask::Issue::fromJson(j); }, fullIssueJson(),
            { "title", "explanation", "example", "evidence" },
            { "type", "whyItMatters", "practiceFocus", "practiceExamples", "relevanceScore" }, {} },
        { "BackendReviewTask.Evidence", [](const Json& j) { BackendReviewTask::Evidence::fromJson(j); }, evidenceJson(),
            { "sourceID", "partIndex", "start", "end", "quote" }, {}, { "partIndex", "start", "end" } },
        { "BackendSyncPage", [](const Json& j) { BackendSyncPage::fromJson(j); },
            { { "changes", { eventJson() } }, { "cursor", 12 }, { "hasMore", false } },
            { "changes", "cursor", "hasMore" }, {}, { "cursor" } },
        { "BackendSyncEvent", [](const Json& j) { BackendSyncEvent::fromJson(j); }, eventJson(),
            { "sequence", "reviewID", "mutationID", "kind" },
            { "issueID", "selected", "focusType", "feedbackReason", "archive" }, { "sequence" } },
    };
}

} // namespace

TEST(BackendWireTypes, StrictDecodingOfEveryRecord)
{
    for (const RecordTable& record : records()) {
        SCOPED_TRACE(record.name);
        EXPECT_NO_THROW(record.decode(record.valid));

        Json withUnknown = record.valid;
        withUnknown["someFutureKey"] = { { "nested", 1 } };
        EXPECT_NO_THROW(record.decode(withUnknown)) << "unknown keys are ignored";

        EXPECT_THROW(record.decode(Json::array()), json::DecodingError) << "not an object";

        for (const std::string& key : record.required) {
            Json missing = record.valid;
            missing.erase(key);
            EXPECT_THROW(record.decode(missing), json::DecodingError) << "missing " << key;
            Json null = record.valid;
            null[key] = nullptr;
            EXPECT_THROW(record.decode(null), json::DecodingError) << "null " << key;
            Json mistyped = record.valid;
            mistyped[key] = wrongType(record.valid[key]);
            EXPECT_THROW(record.decode(mistyped), json::DecodingError) << "wrong type of " << key;
        }
        for (const std::string& key : record.optional) {
            Json missing = record.valid;
            missing.erase(key);
            EXPECT_NO_THROW(record.decode(missing)) << "optional " << key << " missing";
            Json null = record.valid;
            null[key] = nullptr;
            EXPECT_NO_THROW(record.decode(null)) << "optional " << key << " null";
            Json mistyped = record.valid;
            mistyped[key] = wrongType(record.valid[key]);
            EXPECT_THROW(record.decode(mistyped), json::DecodingError) << "wrong type of optional " << key;
        }
        for (const std::string& key : record.integers) {
            Json fraction = record.valid;
            fraction[key] = 1.5;
            EXPECT_THROW(record.decode(fraction), json::DecodingError) << "fraction in " << key;
            Json whole = record.valid;
            whole[key] = 2.0;
            EXPECT_NO_THROW(record.decode(whole)) << "2.0 is a whole number in " << key;
        }
    }
}

TEST(BackendWireTypes, OptionalFieldsReadAbsentAndNullAlike)
{
    Json identity { { "userID", "u1" }, { "environment", "production" }, { "reviewSyncAvailable", nullptr } };
    const BackendIdentity decoded = BackendIdentity::fromJson(identity);
    EXPECT_EQ(decoded.userID, "u1");
    EXPECT_FALSE(decoded.email.has_value());
    EXPECT_FALSE(decoded.accountDeletionAvailable.has_value());
    EXPECT_FALSE(decoded.reviewSyncAvailable.has_value());

    Json task = taskJson();
    for (const char* key : { "modelID", "analyzedSegmentCount", "errorCode", "result" }) {
        task.erase(key);
    }
    EXPECT_FALSE(BackendReviewTask::fromJson(task).result.has_value());
    task["result"] = nullptr;
    EXPECT_FALSE(BackendReviewTask::fromJson(task).result.has_value());

    const BackendSessions lastPage = BackendSessions::fromJson(
        { { "sessions", { { { "id", "s1" }, { "createdAt", 1 }, { "expiresAt", 9 }, { "current", true } } } } });
    ASSERT_EQ(lastPage.sessions.size(), 1u);
    EXPECT_TRUE(lastPage.sessions[0].current);
    EXPECT_FALSE(lastPage.next.has_value());
}

TEST(BackendWireTypes, NestedFailuresFailTheWholeAnswer)
{
    Json sessions { { "sessions", { { { "id", "s1" }, { "createdAt", 1 }, { "expiresAt", 9 } } } } };
    EXPECT_THROW(BackendSessions::fromJson(sessions), json::DecodingError) << "session without current";

    Json page { { "changes", { eventJson() } }, { "cursor", 3 }, { "hasMore", true } };
    page["changes"][0]["focusType"] = "answer_structure";
    EXPECT_THROW(BackendSyncPage::fromJson(page), json::DecodingError) << "cloud name is not a raw value";
    page["changes"][0] = eventJson();
    page["changes"][0]["feedbackReason"] = "Useful";
    EXPECT_THROW(BackendSyncPage::fromJson(page), json::DecodingError);
    page["changes"][0] = eventJson();
    page["changes"][0]["reviewID"] = "3F2504E0-4F89-11D3-9A0C";
    EXPECT_THROW(BackendSyncPage::fromJson(page), json::DecodingError) << "UUID that does not parse";

    Json task = taskJson();
    task["result"]["issues"][0]["evidence"].erase("quote");
    EXPECT_THROW(BackendReviewTask::fromJson(task), json::DecodingError);
    task = taskJson();
    task["result"]["issues"][0]["practiceExamples"] = { "fine", 3 };
    EXPECT_THROW(BackendReviewTask::fromJson(task), json::DecodingError);
}

TEST(BackendWireTypes, SyncEventFields)
{
    const BackendSyncPage empty
        = BackendSyncPage::fromJson({ { "changes", Json::array() }, { "cursor", 0 }, { "hasMore", false } });
    EXPECT_TRUE(empty.changes.empty());
    EXPECT_FALSE(empty.hasMore);

    Json lower = eventJson();
    lower["reviewID"] = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
    EXPECT_EQ(BackendSyncEvent::fromJson(lower).reviewID, BackendSyncEvent::fromJson(eventJson()).reviewID);

    const BackendSyncEvent event = BackendSyncEvent::fromJson(eventJson());
    EXPECT_EQ(event.sequence, 12);
    EXPECT_EQ(event.mutationID, "m-1");
    EXPECT_EQ(event.focusType, IssueType::answerStructure);
    EXPECT_EQ(event.feedbackReason, IssueFeedback::notImportant);
    EXPECT_EQ(event.selected, true);
    ASSERT_TRUE(event.archive.has_value());
    EXPECT_EQ(event.archive->id().uuidString(), "3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    EXPECT_EQ(event.archive->visibleIssueLimit(), 3);
    EXPECT_EQ(event.archive->highlightedIssueIDs().size(), 1u);

    // A malformed archive fails the event, and with it the whole page.
    Json broken = eventJson();
    broken["archive"].erase("sessionID");
    EXPECT_THROW(BackendSyncEvent::fromJson(broken), json::DecodingError);
    EXPECT_THROW(
        BackendSyncPage::fromJson({ { "changes", { eventJson(), broken } }, { "cursor", 13 }, { "hasMore", false } }),
        json::DecodingError);
    broken = eventJson();
    broken["archive"]["dismissedIssueIDs"] = { "not-a-uuid" };
    EXPECT_THROW(BackendSyncEvent::fromJson(broken), json::DecodingError);

    Json create { { "sequence", 1 }, { "reviewID", "3F2504E0-4F89-11D3-9A0C-0305E82C3301" }, { "mutationID", "m" },
        { "kind", "create" } };
    EXPECT_FALSE(BackendSyncEvent::fromJson(create).archive.has_value()) << "the sync model rejects it, not decoding";
    create["kind"] = "renamed";
    EXPECT_EQ(BackendSyncEvent::fromJson(create).kind, "renamed") << "unknown kinds decode";
}

TEST(BackendWireTypes, ReviewTaskEncodingLeavesAbsentFieldsOutAndRoundTrips)
{
    BackendReviewTask task = BackendReviewTask::fromJson(taskJson());
    EXPECT_EQ(json::write(task.toJson()), json::write(taskJson()));

    task.result.reset();
    task.modelID.reset();
    task.errorCode.reset();
    task.analyzedSegmentCount.reset();
    const Json coded = task.toJson();
    for (const char* key : { "result", "modelID", "errorCode", "analyzedSegmentCount" }) {
        EXPECT_FALSE(coded.contains(key)) << key;
    }

    Json sparse = resultJson();
    sparse["issues"][0].erase("relevanceScore");
    sparse["issues"][0].erase("type");
    sparse.erase("schemaVersion");
    const Json reencoded = BackendReviewTask::Result::fromJson(sparse).toJson();
    EXPECT_EQ(json::write(reencoded), json::write(sparse)) << "never writes null";

    EXPECT_EQ(json::write(BackendSessions::Cursor { 42, "abc" }.toJson()), R"({"createdAt":42,"id":"abc"})");
    EXPECT_EQ(json::write(BackendSegment { "A/1", "x" }.toJson()), R"({"id":"A\/1","text":"x"})");
}

TEST(BackendReviewTask, IsTerminalOnlyForTheThreeExactStates)
{
    const std::vector<std::pair<QString, bool>> cases {
        { "succeeded", true },
        { "failed", true },
        { "cancelled", true },
        { "running", false },
        { "queued", false },
        { "Cancelled", false },
        { "FAILED", false },
        { " succeeded", false },
        { "", false },
    };
    BackendReviewTask task = BackendReviewTask::fromJson(taskJson());
    for (const auto& [state, terminal] : cases) {
        task.state = state;
        EXPECT_EQ(task.isTerminal(), terminal) << state.toStdString();
    }
}

TEST(BackendReviewTask, ModelLabel)
{
    const QString fallback = BackendReviewTask::fallbackModelLabel();
    ASSERT_FALSE(fallback.isEmpty());
    const QString sixtyFour(64, u'a');
    const std::vector<std::pair<std::optional<QString>, QString>> cases {
        { "gpt-5.6-sol", "GPT-5.6 Sol" },
        { "gpt-6-astra", "GPT-6 Astra" },
        { "GPT-6-astra", "GPT-6-astra" },
        { "gpt-5.6-sol-mini", "gpt-5.6-sol-mini" },
        { "model_2.1-x", "model_2.1-x" },
        { sixtyFour, sixtyFour },
        { sixtyFour + "a", fallback },
        { "gpt 6", fallback },
        { "模型", fallback },
        { "gpt-6/astra", fallback },
        { "", fallback },
        { std::nullopt, fallback },
    };
    BackendReviewTask task = BackendReviewTask::fromJson(taskJson());
    for (const auto& [id, label] : cases) {
        task.modelID = id;
        EXPECT_EQ(task.modelLabel(), label) << (id ? id->toStdString() : "absent");
    }
}
