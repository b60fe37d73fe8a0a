/*
 * Tests ReviewArchive: clamping of the visible issue limit, how dismissed and highlighted ids
 * select issues, which optional keys encoding writes or omits, defaults for records that lack
 * newer keys, ordering of id sets, a full round trip, and strict decoding. It also tests
 * BackendReviewReceipt equality and decoding. plainArchive builds a record with five issues and no
 * optional parts. completeArchive fills every optional field so that encoding writes every key.
 */
#include "Corvale/model/ReviewArchive.h"
#include "Corvale/model/testing/ReviewArchiveTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Corvale;
using namespace Corvale::testing_support;
using Platform::Uuid;
using Platform::json::DecodingError;
using Platform::json::Json;

namespace {

const Uuid archiveID = uuid("0B7E3F70-1C2D-4E5F-8A9B-0C1D2E3F4A5B");
const Uuid issue1 = uuid("00000000-0000-4000-8000-000000000001");
const Uuid issue2 = uuid("00000000-0000-4000-8000-000000000002");
const Uuid issue3 = uuid("00000000-0000-4000-8000-000000000003");
const Uuid issue4 = uuid("00000000-0000-4000-8000-000000000004");
const Uuid issue5 = uuid("00000000-0000-4000-8000-000000000005");
// No issue uses this id, so it stands for a highlight that matches nothing.
const Uuid unknownIssue = uuid("00000000-0000-4000-8000-0000000000FF");

std::vector<CoachingIssue> fiveIssues()
{
    return { issue(issue1, "one"), issue(issue2, "two"), issue(issue3, "three"), issue(issue4, "four"),
        issue(issue5, "five") };
}

// The first date becomes reviewedAt and the second workdayStartedAt, as the encoding test below
// checks.
ReviewArchive plainArchive(std::vector<CoachingIssue> issues = fiveIssues())
{
    return archive(archiveID, referenceDate(800007200.5), referenceDate(800000000.25), std::move(issues));
}

const BackendReviewReceipt receipt { "https://api.example.com", "user_1", "task_9", "coaching-review-v2",
    QString(64, QLatin1Char('a')) };

// Fills every optional part: a progress snapshot, one progress signal, a next focus type and a
// backend receipt. It also sets issue2 as dismissed, a visible limit of 5, and a highlight set
// that includes an id matching no issue.
ReviewArchive completeArchive()
{
    ProgressSnapshot snapshot { 9, 310, 2.5, 1.25, 3, 0.5, { IssueType::clarity, IssueType::grammar } };
    ProgressSignal signal { uuid("00000000-0000-4000-8000-0000000000AA"), ProgressMetricKind::hedgeRate,
        QStringLiteral("模糊表达减少"), QStringLiteral("每 100 词的模糊表达从 3 降到 1"), 40 };
    return ReviewArchive(archiveID, uuid("6F1C2A3B-4D5E-4F60-8172-839405A6B7C8"), referenceDate(800000000.25),
        referenceDate(800007200.5), QStringLiteral("云端 AI 分析 · gpt"), QStringLiteral("规则初筛"), 35, 4,
        fiveIssues(), { issue2 }, { issue3, unknownIssue }, 5, snapshot, { signal }, IssueType::toneDiplomacy, receipt);
}

std::vector<std::string> titles(const std::vector<CoachingIssue>& issues)
{
    std::vector<std::string> result;
    for (const auto& item : issues) {
        result.push_back(item.title.toStdString());
    }
    return result;
}

} // namespace

// A stored limit below 1 becomes 1, one above 8 becomes 8, and an absent key becomes 3. With five
// issues, visibleIssues() returns min(5, limit) items, e.g. 3 for the default and 5 for a limit of
// 50.
TEST(ReviewArchive, VisibleIssueLimitIsHeldWithinOneToEightOnConstructionAndDecoding)
{
    struct Case {
        std::optional<std::int64_t> stored;
        std::int64_t expected;
    };
    const Case cases[] = {
        { std::nullopt, 3 },
        { 0, 1 },
        { -7, 1 },
        { 1, 1 },
        { 5, 5 },
        { 8, 8 },
        { 9, 8 },
        { 50, 8 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? std::to_string(*c.stored) : "absent");
        Json json = plainArchive().toJson();
        json.erase("visibleIssueLimit");
        if (c.stored) {
            json["visibleIssueLimit"] = *c.stored;
            // Built directly with the same value, to check that the constructor applies the same
            // bounds as decoding.
            const auto built = ReviewArchive(archiveID, archiveID, referenceDate(0), referenceDate(0), "", "", 0, 0,
                fiveIssues(), {}, {}, *c.stored);
            EXPECT_EQ(built.visibleIssueLimit(), c.expected);
        }
        const auto decoded = ReviewArchive::fromJson(json);
        EXPECT_EQ(decoded.visibleIssueLimit(), c.expected);
        EXPECT_EQ(decoded.visibleIssues().size(), std::min<std::size_t>(5, c.expected));
    }
}

TEST(ReviewArchive, VisibleIssuesSkipDismissedOnesBeforeTheLimitApplies)
{
    auto review = ReviewArchive(archiveID, archiveID, referenceDate(0), referenceDate(0), "", "", 0, 0, fiveIssues(),
        { issue2, issue4 }, {}, 2);
    // Dismissed issues are removed first and the limit of 2 then applies to what remains, giving
    // one and three. Applying the limit first would have left only one.
    EXPECT_EQ(titles(review.visibleIssues()), (std::vector<std::string> { "one", "three" }));

    review.setDismissedIssueIDs({ issue1, issue2, issue3, issue4, issue5 });
    // With every issue dismissed the list is simply empty.
    EXPECT_TRUE(review.visibleIssues().empty());
}

TEST(ReviewArchive, HighlightedIssuesKeepDismissedOnesAndIgnoreUnknownIds)
{
    auto review = plainArchive();
    review.setDismissedIssueIDs({ issue4 });
    review.setHighlightedIssueIDs({ unknownIssue, issue4, issue1 });
    // Results follow the order of the issue list, not the id set. The unknown id is dropped, and
    // the dismissed issue4 still appears.
    EXPECT_EQ(titles(review.highlightedIssues()), (std::vector<std::string> { "one", "four" }));
}

TEST(ReviewArchive, EncodingLeavesOutAbsentOptionalsButAlwaysWritesTheSignals)
{
    const Json json = plainArchive().toJson();
    EXPECT_FALSE(json.contains("backendReceipt"));
    EXPECT_FALSE(json.contains("progressSnapshot"));
    EXPECT_FALSE(json.contains("nextFocusType"));
    // progressSignals is written even when empty, unlike the three optional objects above, which
    // are omitted.
    EXPECT_EQ(json.at("progressSignals"), Json::array());
    EXPECT_EQ(json.at("visibleIssueLimit"), 3);
    EXPECT_EQ(json.at("dismissedIssueIDs"), Json::array());
    EXPECT_EQ(json.at("workdayStartedAt"), 800000000.25);
    EXPECT_EQ(json.at("reviewedAt"), 800007200.5);
    // Thirteen keys: the eleven required ones checked in
    // AMissingOrMistypedRequiredKeyFailsTheRecord, plus visibleIssueLimit and progressSignals.
    EXPECT_EQ(json.size(), 13u);

    const auto decoded = ReviewArchive::fromJson(json);
    EXPECT_FALSE(decoded.backendReceipt());
    EXPECT_FALSE(decoded.progressSnapshot());
    EXPECT_FALSE(decoded.nextFocusType());
}

TEST(ReviewArchive, AnOldRecordWithoutTheOptionalKeysDecodesWithTheDefaults)
{
    Json json = plainArchive().toJson();
    json.erase("progressSignals");
    json.erase("visibleIssueLimit");
    // Explicit nulls for the optional objects read as absent. The removed keys fall back to an
    // empty signal list and a limit of 3.
    json["nextFocusType"] = nullptr;
    json["backendReceipt"] = nullptr;
    const auto decoded = ReviewArchive::fromJson(json);
    EXPECT_TRUE(decoded.progressSignals().empty());
    EXPECT_EQ(decoded.visibleIssueLimit(), 3);
    EXPECT_FALSE(decoded.nextFocusType());
    EXPECT_FALSE(decoded.backendReceipt());
}

TEST(ReviewArchive, IdSetsAreWrittenInAscendingTextOrderAndRepeatsCollapseOnDecoding)
{
    // Upper-case text order, whatever order the ids were added in.
    const Uuid a = uuid("0A000000-0000-4000-8000-000000000000");
    const Uuid b = uuid("9F000000-0000-4000-8000-000000000000");
    const Uuid c = uuid("C0000000-0000-4000-8000-000000000000");
    auto review = plainArchive();
    std::set<Uuid> dismissed;
    // Inserted out of order. Whatever order the set holds them in, the encoded array must be
    // ascending by upper-case text.
    for (const auto& id : { c, a, b }) {
        dismissed.insert(id);
    }
    review.setDismissedIssueIDs(dismissed);
    const Json json = review.toJson();
    EXPECT_EQ(json.at("dismissedIssueIDs"), (Json { a.uuidString(), b.uuidString(), c.uuidString() }));

    Json repeated = json;
    // The same id appears twice, once in lower case, and collapses to one entry, so the decoded
    // set holds only a and c.
    repeated["highlightedIssueIDs"] = Json { c.uuidString(), "c0000000-0000-4000-8000-000000000000", a.uuidString() };
    EXPECT_EQ(ReviewArchive::fromJson(repeated).highlightedIssueIDs(), (std::set<Uuid> { a, c }));
}

TEST(ReviewArchive, ACompleteArchiveSurvivesItsCodedForm)
{
    const Json json = completeArchive().toJson();
    const auto decoded = ReviewArchive::fromJson(json);
    // Re-encoding the decoded archive reproduces the JSON exactly, covering every optional key.
    EXPECT_EQ(decoded.toJson(), json);
    EXPECT_EQ(decoded.backendReceipt(), receipt);
    EXPECT_EQ(decoded.nextFocusType(), IssueType(IssueType::toneDiplomacy));
    EXPECT_EQ(decoded.visibleIssueLimit(), 5);
    EXPECT_EQ(decoded.issues(), fiveIssues());
    EXPECT_EQ(decoded.progressSignals().size(), 1u);
    EXPECT_EQ(
        decoded.progressSnapshot()->issueTypes, (std::vector<IssueType> { IssueType::clarity, IssueType::grammar }));
    EXPECT_EQ(json.at("backendReceipt").at("taskID"), "task_9");
    EXPECT_EQ(json.at("nextFocusType"), "toneDiplomacy");
}

TEST(ReviewArchive, AMissingOrMistypedRequiredKeyFailsTheRecord)
{
    const Json valid = completeArchive().toJson();
    // Each required key must fail both when removed and when set to null.
    for (const char* key : { "id", "sessionID", "workdayStartedAt", "reviewedAt", "sourceLabel", "screeningLabel",
             "candidateCount", "policyRevision", "issues", "dismissedIssueIDs", "highlightedIssueIDs" }) {
        SCOPED_TRACE(key);
        Json missing = valid;
        missing.erase(key);
        EXPECT_THROW(ReviewArchive::fromJson(missing), DecodingError);
        Json null = valid;
        null[key] = nullptr;
        EXPECT_THROW(ReviewArchive::fromJson(null), DecodingError);
    }

    // Optional keys still fail when present with the wrong type or an unknown focus name. A nested
    // snapshot with only one key fails the whole archive.
    const std::pair<const char*, Json> mistyped[] = {
        { "id", "not-a-uuid" },
        { "candidateCount", "12" },
        { "policyRevision", 2.5 },
        { "issues", Json::object() },
        { "dismissedIssueIDs", Json { 1, 2 } },
        { "visibleIssueLimit", "3" },
        { "progressSignals", Json::object() },
        { "nextFocusType", "grammarAndStyle" },
        { "progressSnapshot", Json { { "turnCount", 1 } } },
    };
    for (const auto& [key, value] : mistyped) {
        SCOPED_TRACE(key);
        Json broken = valid;
        broken[key] = value;
        EXPECT_THROW(ReviewArchive::fromJson(broken), DecodingError);
    }
    Json brokenIssue = valid;
    // A bad issue fails the whole record, not just that issue.
    brokenIssue["issues"][2].erase("title");
    EXPECT_THROW(ReviewArchive::fromJson(brokenIssue), DecodingError);
}

TEST(BackendReviewReceipt, EqualOnlyWhenAllFiveFieldsAreAndAllKeysAreRequired)
{
    EXPECT_EQ(BackendReviewReceipt::fromJson(receipt.toJson()), receipt);
    // Pointers to members let one loop change each field in turn. Appending a character to any of
    // them must break equality.
    const std::vector<QString BackendReviewReceipt::*> fields { &BackendReviewReceipt::environment,
        &BackendReviewReceipt::accountID, &BackendReviewReceipt::taskID, &BackendReviewReceipt::schemaVersion,
        &BackendReviewReceipt::resultDigest };
    for (const auto field : fields) {
        auto changed = receipt;
        changed.*field += QLatin1Char('x');
        EXPECT_NE(changed, receipt);
    }
    for (const char* key : { "environment", "accountID", "taskID", "schemaVersion", "resultDigest" }) {
        SCOPED_TRACE(key);
        Json json = receipt.toJson();
        json.erase(key);
        EXPECT_THROW(BackendReviewReceipt::fromJson(json), DecodingError);
    }
    Json archiveWithBrokenReceipt = completeArchive().toJson();
    // A receipt without resultDigest fails the enclosing archive as well.
    archiveWithBrokenReceipt["backendReceipt"].erase("resultDigest");
    EXPECT_THROW(ReviewArchive::fromJson(archiveWithBrokenReceipt), DecodingError);
}
