/*
 * Checks BackendClient's review and sync operations against the loopback backend, with a local
 * session stored before every test. Tests fix the method, target, body and headers of submit,
 * read, cancel and sync calls. Others show that bad arguments, a missing or mismatched session and
 * oversized bodies stop the call before anything is sent, and that malformed answers become
 * invalidResponse. The sync-change table runs one case per change kind and fixes exactly which
 * keys each kind writes into its JSON body.
 */
#include "Corvale/backend/tests/BackendEndpointFixture.h"
#include "Corvale/model/testing/ReviewArchiveTestSupport.h"

namespace Corvale {
namespace {

// The fields of a task answer that the client needs; ReadAndCancel shows that an answer with only
// id and state is refused.
const std::string taskAnswer
    = R"({"id":"task_1","state":"running","provider":"openai","localOnly":false,"resultExpired":false})";
// Its reviewID is lower case, yet it parses to the same Uuid as the upper-case reviewID below, as
// SyncChanges checks.
const std::string eventAnswer
    = R"({"sequence":7,"reviewID":"3f2504e0-4f89-11d3-9a0c-0305e82c3301","mutationID":"m_1","kind":"delete"})";
const Platform::Uuid reviewID = *Platform::Uuid::fromString("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
const Platform::Uuid issueID = *Platform::Uuid::fromString("0a2504e0-4f89-11d3-9a0c-0305e82c3301");
// The events path holds the review id in lower case, although reviewID is parsed from upper case.
const std::string eventsTarget = "/v1/sync/reviews/3f2504e0-4f89-11d3-9a0c-0305e82c3301/events";

} // namespace

class ReviewEndpoints : public BackendEndpointTest {
protected:
    void SetUp() override { signInLocally(); }

    // Returns the last request even when the count check fails, so the caller's own checks still
    // run and report.
    const testing::LoopbackBackend::Request& only(const std::vector<testing::LoopbackBackend::Request>& requests)
    {
        EXPECT_EQ(requests.size(), 1u);
        return requests.back();
    }
};

TEST_F(ReviewEndpoints, Submit)
{
    // 128 characters of letters, underscores and hyphens is accepted; BadArgumentsSendNothing
    // refuses 129 and a dot.
    const QString key = QString(64, u'k') + QString(32, u'_') + QString(32, u'-');
    backend.script("/v1/reviews", Answer::json(200, taskAnswer));
    const BackendReviewTask task
        = runTask(client.submit({ { "B", "we/they" }, { "A", "é \"x\"" } }, key, true, QStringLiteral("user_1")));
    EXPECT_EQ(task.id, "task_1");
    EXPECT_FALSE(task.isTerminal());

    const auto requests = sent();
    const auto& request = only(requests);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/v1/reviews");
    EXPECT_EQ(request.body, R"({"segments":[{"id":"B","text":"we\/they"},{"id":"A","text":"é \"x\""}]})");
    // submit sends the key unchanged as Idempotency-Key, unlike the read and cancel calls below.
    EXPECT_EQ(request.headers.value("Idempotency-Key"), key.toStdString());
    EXPECT_EQ(request.headers.value("Authorization"), "Bearer session-token");
    EXPECT_EQ(request.headers.value("Content-Type"), "application/json");
}

TEST_F(ReviewEndpoints, ReadAndCancel)
{
    backend.script("/v1/reviews/by-key/key_1", Answer::json(200, taskAnswer));
    backend.script("/v1/reviews/task_1", Answer::json(200, taskAnswer));
    backend.script("/v1/reviews/task_1/cancel", Answer::json(200, taskAnswer));
    runTask(client.reviewByKey("key_1"));
    runTask(client.reviewByID("task_1", QStringLiteral("user_1")));
    runTask(client.cancelReview("task_1"));

    const auto requests = sent();
    ASSERT_EQ(requests.size(), 3u);
    const std::vector<std::tuple<std::string, std::string, std::string>> expected {
        { "GET", "/v1/reviews/by-key/key_1", "" },
        { "GET", "/v1/reviews/task_1", "" },
        { "POST", "/v1/reviews/task_1/cancel", "{}" },
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& [method, target, body] = expected[i];
        EXPECT_EQ(requests[i].method, method);
        EXPECT_EQ(requests[i].target, target);
        EXPECT_EQ(requests[i].body, body);
        EXPECT_FALSE(requests[i].headers.contains("Idempotency-Key")) << target;
        EXPECT_EQ(requests[i].headers.value("Authorization"), "Bearer session-token");
    }

    // An answer with only id and state is refused as invalidResponse.
    backend.script("/v1/reviews/task_1", Answer::json(200, R"({"id":"task_1","state":"running"})"));
    EXPECT_EQ(errorOf(client.reviewByID("task_1")), Kind::invalidResponse);
}

TEST_F(ReviewEndpoints, BadArgumentsSendNothing)
{
    const std::vector<BackendSegment> one { { "A", "text" } };
    // Consent is checked first: empty segments and a bad key would also be refused, yet the error
    // is consentRequired.
    EXPECT_EQ(errorOf(client.submit({}, "bad key.", false)), Kind::consentRequired);
    const std::vector<std::pair<std::string, std::function<QCoro::Task<BackendReviewTask>()>>> cases {
        { "key of 129", [&] { return client.submit(one, QString(129, u'k'), true); } },
        { "key with a dot", [&] { return client.submit(one, "key.1", true); } },
        { "no segments", [&] { return client.submit({}, "key_1", true); } },
        { "by key with a slash", [&] { return client.reviewByKey("a/b"); } },
        { "by key with a question mark", [&] { return client.reviewByKey("a?b"); } },
        { "by id with a space", [&] { return client.reviewByID("a b"); } },
        { "empty id", [&] { return client.reviewByID(""); } },
        { "cancel with a slash", [&] { return client.cancelReview("a/b"); } },
    };
    for (const auto& [label, call] : cases) {
        EXPECT_EQ(errorOf(call()), Kind::invalidInput) << label;
    }
    // A negative cursor is refused, and so is a mutation id with a dot.
    EXPECT_EQ(errorOf(client.syncChanges(-1, "user_1")), Kind::invalidInput);
    EXPECT_EQ(errorOf(client.syncChange(reviewID, "m.1", "delete", std::nullopt, std::nullopt, std::nullopt,
                  std::nullopt, std::nullopt, "user_1")),
        Kind::invalidInput);
    EXPECT_TRUE(sent().empty());
}

TEST_F(ReviewEndpoints, SessionOfAnotherUserOrNoneSendsNothing)
{
    // The stored session belongs to user_1, so a call expecting user_2 ends as cancelled instead
    // of failing.
    EXPECT_TRUE(cancels(client.reviewByID("task_1", QStringLiteral("user_2"))));
    EXPECT_TRUE(cancels(client.syncChanges(0, "user_2")));
    EXPECT_TRUE(cancels(client.submit({ { "A", "t" } }, "key_1", true, QStringLiteral("user_2"))));
    // With no session at all, the calls fail with signInRequired instead.
    store->stored.reset();
    EXPECT_EQ(errorOf(client.reviewByKey("key_1")), Kind::signInRequired);
    EXPECT_EQ(errorOf(client.syncChanges(0, "user_1")), Kind::signInRequired);
    EXPECT_TRUE(sent().empty());

    signInLocally();
    signOutAfterFirstLoad();
    backend.script("/v1/reviews/task_1", Answer::json(200, taskAnswer));
    // The request still goes out, but its answer is dropped because the session was signed out
    // after it was first loaded.
    EXPECT_TRUE(cancels(client.reviewByID("task_1"))) << "the answer of a session signed out meanwhile is dropped";
    EXPECT_EQ(sent().size(), 1u);
}

TEST_F(ReviewEndpoints, SyncChanges)
{
    backend.script("/v1/sync/reviews?after=0",
        Answer::json(200, R"({"changes":[)" + eventAnswer + R"(],"cursor":7,"hasMore":true})"));
    const BackendSyncPage page = runTask(client.syncChanges(0, "user_1"));
    ASSERT_EQ(page.changes.size(), 1u);
    EXPECT_EQ(page.changes[0].reviewID, reviewID);
    EXPECT_EQ(page.cursor, 7);
    EXPECT_TRUE(page.hasMore);

    // The answer is refused, while the request still goes out with the full cursor in its query,
    // as checked below.
    backend.script("/v1/sync/reviews?after=9007199254740993", Answer::json(200, R"({"changes":[],"cursor":1})"));
    EXPECT_EQ(errorOf(client.syncChanges(9007199254740993, "user_1")), Kind::invalidResponse);

    const auto requests = sent();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/v1/sync/reviews?after=0");
    EXPECT_EQ(requests[0].body, "");
    EXPECT_EQ(requests[1].target, "/v1/sync/reviews?after=9007199254740993");
}

TEST_F(ReviewEndpoints, SyncChangeBodiesCarryExactlyTheKeysOfTheirKind)
{
    using namespace testing_support;
    const ReviewArchive archive = testing_support::archive(uuid("3F2504E0-4F89-11D3-9A0C-0305E82C3301"),
        referenceDate(1.5), referenceDate(0.5), { issue(uuid("0A2504E0-4F89-11D3-9A0C-0305E82C3301"), "a/b") });
    // The archive's own coded form, nested objects included, with sorted keys
    // and "/" escaped as everywhere in the request bodies.
    const std::string coded = Platform::json::write(archive.toJson());
    // Ensures the issue title really appears escaped, so the create body below tests that
    // escaping.
    ASSERT_NE(coded.find(R"("title":"a\/b")"), std::string::npos);
    struct Change {
        std::string kind;
        std::optional<ReviewArchive> archive;
        std::optional<Platform::Uuid> issueID;
        std::optional<bool> selected;
        std::optional<IssueType> focusType;
        std::optional<IssueFeedback> feedbackReason;
        std::string body;
    };
    const std::string issue = R"("0A2504E0-4F89-11D3-9A0C-0305E82C3301")";
    // Keys are sorted. A field that belongs to the kind is written as null when absent, except
    // feedbackReason, which is left out. Fields of other kinds are never written. "Create" is not
    // a known kind, so it carries only kind and mutationID.
    const std::vector<Change> cases {
        { "create", archive, issueID, true, IssueType::clarity, IssueFeedback::wrong,
            R"({"archive":)" + coded + R"(,"kind":"create","mutationID":"m_1"})" },
        { "create", std::nullopt, {}, {}, {}, {}, R"({"archive":null,"kind":"create","mutationID":"m_1"})" },
        { "highlight", archive, issueID, false, IssueType::clarity, IssueFeedback::wrong,
            R"({"issueID":)" + issue + R"(,"kind":"highlight","mutationID":"m_1","selected":false})" },
        { "highlight", {}, {}, {}, {}, {},
            R"({"issueID":null,"kind":"highlight","mutationID":"m_1","selected":null})" },
        { "dismiss", {}, issueID, true, {}, IssueFeedback::notImportant,
            R"({"feedbackReason":"notImportant","issueID":)" + issue
                + R"(,"kind":"dismiss","mutationID":"m_1","selected":true})" },
        { "dismiss", {}, issueID, true, {}, {},
            R"({"issueID":)" + issue + R"(,"kind":"dismiss","mutationID":"m_1","selected":true})" },
        { "focus", archive, issueID, true, IssueType::answerStructure, {},
            R"({"focusType":"answerStructure","kind":"focus","mutationID":"m_1"})" },
        { "focus", {}, {}, {}, {}, {}, R"({"focusType":null,"kind":"focus","mutationID":"m_1"})" },
        { "delete", archive, issueID, true, IssueType::clarity, IssueFeedback::useful,
            R"({"kind":"delete","mutationID":"m_1"})" },
        { "Create", archive, {}, {}, {}, {}, R"({"kind":"Create","mutationID":"m_1"})" },
    };
    for (const Change& change : cases) {
        backend.script(eventsTarget, Answer::json(200, eventAnswer));
        const BackendSyncEvent event = runTask(client.syncChange(reviewID, "m_1", QString::fromStdString(change.kind),
            change.archive, change.issueID, change.selected, change.focusType, change.feedbackReason, "user_1"));
        EXPECT_EQ(event.sequence, 7);
        const auto requests = sent();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().method, "POST");
        EXPECT_EQ(requests.back().target, eventsTarget);
        EXPECT_EQ(requests.back().body, change.body) << change.kind;
    }
}

TEST_F(ReviewEndpoints, BodiesOverTheRequestLimitAreNotSent)
{
    // {"segments":[{"id":"A","text":"..."}]} is 35 bytes around the text.
    const QString text(2'000'000 - 35 + 1, u'x');
    EXPECT_EQ(errorOf(client.submit({ { "A", text } }, "key_1", true)), Kind::invalidInput);
    using namespace testing_support;
    // A create whose archive holds a 2,000,000-character issue title exceeds the limit on its own.
    const ReviewArchive archive = testing_support::archive(Platform::Uuid::random(), referenceDate(2), referenceDate(1),
        { issue(Platform::Uuid::random(), QString(2'000'000, u'x')) });
    EXPECT_EQ(errorOf(client.syncChange(reviewID, "m_1", "create", archive, std::nullopt, std::nullopt, std::nullopt,
                  std::nullopt, "user_1")),
        Kind::invalidInput);
    EXPECT_TRUE(sent().empty());

    backend.script("/v1/reviews", Answer::json(200, taskAnswer));
    // One character fewer gives exactly 2,000,000 bytes, which is accepted and sent whole.
    runTask(client.submit({ { "A", QString(2'000'000 - 35, u'x') } }, "key_1", true));
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].body.size(), 2'000'000u);
}

} // namespace Corvale
