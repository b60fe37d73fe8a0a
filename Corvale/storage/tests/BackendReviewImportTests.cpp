/*
 * Tests BackendReviewImport, which turns a backend coaching result and its import context into a
 * ReviewArchive. The archive ID is derived only from backend URL, account and task, and the
 * archive keeps a receipt holding a SHA-256 digest of the result's canonical JSON. Guards refuse
 * results that are not a finished cloud analysis, and they check the visible issue limit and the
 * analysed segment count. A repeated import must match the saved archive's session, ID, receipt
 * and digest, or it is refused. The helpers are reached one by one through
 * BackendReviewImportTestAccess.
 */
#include "Corvale/storage/BackendReviewImport.h"
#include "Corvale/storage/tests/BackendReviewImportFixture.h"
#include "Platform/crypto/Sha256.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace Corvale {

// Forwards to BackendReviewImport's static helpers so each guard and calculation can be driven on
// its own.
struct BackendReviewImportTestAccess {
    static void requireImportable(BackendEnvironment::Kind environment, bool localOnly, const QString& provider,
        std::int64_t visibleIssueLimit, const QString& modelLabel)
    {
        BackendReviewImport::requireImportable(environment, localOnly, provider, visibleIssueLimit, modelLabel);
    }

    static std::pair<std::int64_t, QString> candidates(
        const BackendReviewImportContext& context, std::optional<std::int64_t> analyzedSegmentCount)
    {
        const auto value = BackendReviewImport::candidates(context, analyzedSegmentCount);
        // Only the count and the label of the returned value are compared.
        return { value.candidateCount, value.screeningLabel };
    }

    static std::vector<IssueType> occurringTypes(const std::vector<CoachingIssue>& issues)
    {
        return BackendReviewImport::occurringTypes(issues);
    }
};

} // namespace Corvale

using namespace Corvale;
using namespace Corvale::import_testing;
using Access = BackendReviewImportTestAccess;
using EnvironmentKind = BackendEnvironment::Kind;

TEST(BackendReviewImportID, DependsOnBackendAccountAndTaskOnly)
{
    // The ID hashes a fixed tag, the backend URL, the account and the task. Position 14 of the
    // UUID string is the version digit, which must be 8.
    const auto id = BackendReviewImport::archiveID(context(), production());
    EXPECT_EQ(
        id, BackendCoachingResult::stableID({ "review-archive-v2", "https://api.corvale.com", "account-1", "task-1" }));
    EXPECT_EQ(id.uuidString()[14], '8');

    // A trailing slash in the configuration names the same backend.
    EXPECT_EQ(BackendReviewImport::archiveID(context(), production("https://api.corvale.com/")), id);

    // More segments, another limit and a checked focus leave the ID unchanged, so the same task
    // imported later maps to the same archive.
    auto sameTaskLater = context("account-1", "task-1", submittedSegments(5), 8);
    sameTaskLater.setCheckedFocus(IssueType::grammar);
    EXPECT_EQ(BackendReviewImport::archiveID(sameTaskLater, production()), id);

    const std::set<Platform::Uuid> ids {
        id,
        BackendReviewImport::archiveID(context("account-2", "task-1"), production()),
        BackendReviewImport::archiveID(context("account-1", "task-2"), production()),
        BackendReviewImport::archiveID(context("account-1", "task-1"), production("https://eu.corvale.com")),
        // Components are length-prefixed, so moving text between them does not collide.
        BackendReviewImport::archiveID(context("account-1t", "ask-1"), production()),
    };
    // Changing the account, the task or the backend, or shifting a character from account to task,
    // gives five distinct IDs.
    EXPECT_EQ(ids.size(), 5u);
}

TEST(BackendReviewImportDigest, FollowsTheResultExactlyAndOnlyIt)
{
    const QString digest = BackendReviewImport::resultDigest(result());
    // The digest is 64 lower-case hex characters: the SHA-256 of the canonical bytes written from
    // the result's JSON.
    EXPECT_EQ(digest.size(), 64);
    EXPECT_EQ(digest, digest.toLower());
    EXPECT_EQ(digest.toStdString(), Platform::crypto::Sha256::hexDigest(Platform::json::write(result().toJson())));

    // The same result received with its keys in another order and with keys
    // this client does not know digests the same.
    const std::string received = R"({"issues":[{"evidence":{"end":11,"partIndex":0,"quote":"world","sourceID":"S1",)"
                                 R"("start":6},"example":"Let's align on the goal first.","explanation":)"
                                 R"("The main point came last.","practiceExamples":["Let's align on the goal first.",)"
                                 R"("We should ship it today."],"practiceFocus":"Lead with the point.",)"
                                 R"("relevanceScore":72.5,"title":"Unclear point","type":"clarity",)"
                                 R"("whyItMatters":"Listeners lose track.","extra":1}],)"
                                 R"("schemaVersion":"coaching-review-v2","model":"x"})";
    const auto parsed = Platform::json::parse(received);
    EXPECT_EQ(BackendReviewImport::resultDigest(BackendCoachingResult::fromJson(parsed)), digest);

    // Each of these changes the digest: a score of 72.0 instead of 72.5, one trailing space, a
    // swapped issue order, and an empty result. Together with the original they give six distinct
    // values.
    auto changedScore = result();
    changedScore.issues[0].relevanceScore = 72.0;
    auto changedText = result();
    changedText.issues[0].practiceFocus += " ";
    auto reordered = result({ issue("clarity", "A"), issue("grammar", "B") });
    const std::set<QString> digests {
        digest,
        BackendReviewImport::resultDigest(changedScore),
        BackendReviewImport::resultDigest(changedText),
        BackendReviewImport::resultDigest(reordered),
        BackendReviewImport::resultDigest(result({ issue("grammar", "B"), issue("clarity", "A") })),
        BackendReviewImport::resultDigest(result({})),
    };
    EXPECT_EQ(digests.size(), 6u);
}

// Receipts already on disk hold digests of this exact byte form; if the
// canonical writer ever changed, every repeated import of those reviews
// would be refused as a changed result.
TEST(BackendReviewImportDigest, ByteFormIsPinned)
{
    // Keys come in sorted order with no whitespace between tokens.
    EXPECT_EQ(Platform::json::write(result().toJson()),
        R"({"issues":[{"evidence":{"end":11,"partIndex":0,"quote":"world","sourceID":"S1","start":6},)"
        R"("example":"Let's align on the goal first.","explanation":"The main point came last.",)"
        R"("practiceExamples":["Let's align on the goal first.","We should ship it today."],)"
        R"("practiceFocus":"Lead with the point.","relevanceScore":72.5,"title":"Unclear point",)"
        R"("type":"clarity","whyItMatters":"Listeners lose track."}],"schemaVersion":"coaching-review-v2"})");
    EXPECT_EQ(BackendReviewImport::resultDigest(result()),
        "d8ccf02803c51a939908cbe20434b1b81f135483931444e0cddbe9082a8bb049");
}

// Staging is accepted; by environment, only a local backend is refused. The provider must be
// exactly openai, the limit must lie between 1 and 20, and the model label must not be empty,
// though a single space passes.
TEST(BackendReviewImportGuards, RefuseWhatIsNotAFinishedCloudReview)
{
    struct Case {
        const char* label;
        EnvironmentKind environment;
        bool localOnly;
        QString provider;
        std::int64_t visibleIssueLimit;
        QString modelLabel;
        bool accepted;
    };
    const std::vector<Case> cases {
        { "production", EnvironmentKind::production, false, "openai", 3, "GPT", true },
        { "staging is left to the store", EnvironmentKind::staging, false, "openai", 3, "GPT", true },
        { "local backend", EnvironmentKind::local, false, "openai", 3, "GPT", false },
        { "local-only task", EnvironmentKind::production, true, "openai", 3, "GPT", false },
        { "capitalised provider", EnvironmentKind::production, false, "OpenAI", 3, "GPT", false },
        { "provider with a space", EnvironmentKind::production, false, "openai ", 3, "GPT", false },
        { "other provider", EnvironmentKind::production, false, "anthropic", 3, "GPT", false },
        { "empty provider", EnvironmentKind::production, false, "", 3, "GPT", false },
        { "limit 0", EnvironmentKind::production, false, "openai", 0, "GPT", false },
        { "limit -1", EnvironmentKind::production, false, "openai", -1, "GPT", false },
        { "limit 1", EnvironmentKind::production, false, "openai", 1, "GPT", true },
        { "limit 12", EnvironmentKind::production, false, "openai", 12, "GPT", true },
        { "limit 20", EnvironmentKind::production, false, "openai", 20, "GPT", true },
        { "limit 21", EnvironmentKind::production, false, "openai", 21, "GPT", false },
        { "empty model label", EnvironmentKind::production, false, "openai", 3, "", false },
        { "blank model label", EnvironmentKind::production, false, "openai", 3, " ", true },
    };
    for (const Case& item : cases) {
        const auto call = [&] {
            Access::requireImportable(
                item.environment, item.localOnly, item.provider, item.visibleIssueLimit, item.modelLabel);
        };
        if (item.accepted) {
            EXPECT_NO_THROW(call()) << item.label;
        } else {
            expectInvalidResponse(call, item.label);
        }
    }
}

TEST(BackendReviewImportGuards, CandidateCountAndScreeningLabel)
{
    const QString label = "本地初筛 · 3 段";
    const QString shortened = label + " · 内容较长，已优先分析重点片段";
    struct Case {
        int submitted;
        std::optional<std::int64_t> analyzed;
        std::int64_t candidateCount;
        QString screeningLabel;
    };
    // Without an analysed count, every submitted segment is a candidate and the label stays plain.
    // With a count, that count becomes the candidate number, and the label gains the shortened
    // note only when fewer segments were analysed than submitted. For example, 50 submitted and 30
    // analysed give 30 and the long label, while 30 submitted and 50 analysed give 50 and the
    // plain label.
    const std::vector<Case> cases {
        { 35, std::nullopt, 35, label },
        { 30, 30, 30, label },
        { 50, 30, 30, shortened },
        { 30, 50, 50, label },
        { 2, 1, 1, shortened },
        { 80, 80, 80, label },
        { 81, 80, 80, shortened },
    };
    for (const Case& item : cases) {
        const auto [count, screening]
            = Access::candidates(context("a", "t", submittedSegments(item.submitted)), item.analyzed);
        EXPECT_EQ(count, item.candidateCount) << item.submitted << " submitted";
        EXPECT_EQ(screening, item.screeningLabel) << item.submitted << " submitted";
    }
    // An analysed count must lie between 1 and 80; 0, -3 and 81 are refused.
    for (const std::int64_t analyzed : { 0, -3, 81 }) {
        expectInvalidResponse([&] { Access::candidates(context(), analyzed); }, std::to_string(analyzed) + " analysed");
    }
}

TEST(BackendReviewImportGuards, SnapshotTypesFollowDeclarationOrderWithoutRepeats)
{
    // Grammar, clarity, grammar comes out as clarity then grammar. Repeats drop out, and the order
    // follows IssueType's declaration rather than the order of the issues.
    const auto mapped = result({ issue("grammar", "A"), issue("clarity", "B"), issue("grammar", "C") })
                            .mappedIssues("account-1", "task-1", submittedSegments());
    EXPECT_EQ(Access::occurringTypes(mapped), (std::vector<IssueType> { IssueType::clarity, IssueType::grammar }));
    EXPECT_TRUE(Access::occurringTypes({}).empty());
}

namespace {

// The fixed completion time that each imported archive in these tests gets as its reviewedAt.
const Platform::json::Date completedAt = at(800'003'600.5);

// The defaults describe an accepted first import: production backend, openai provider, not
// local-only, a model label, no saved archive and no analysed count.
ReviewArchive imported(const BackendCoachingResult& from = result(),
    const BackendReviewImportContext& given = context(), const std::optional<ReviewArchive>& existing = std::nullopt,
    std::optional<std::int64_t> analyzedSegmentCount = std::nullopt, const QString& provider = "openai",
    bool localOnly = false, const QString& modelLabel = "GPT-5", const std::vector<ProgressSnapshot>& history = {})
{
    return BackendReviewImport::archive(from, given, production(), provider, localOnly, modelLabel, completedAt,
        existing, history, analyzedSegmentCount);
}

} // namespace

TEST(BackendReviewImportArchive, BuildsANewArchiveFromResultAndContext)
{
    const auto cloud = result({ issue("grammar", "A"), issue("clarity", "B") });
    const ReviewArchive archive = imported(cloud);

    // Candidate count 2 is the number of submitted segments. The source label joins a fixed prefix
    // with the model label GPT-5.
    EXPECT_EQ(archive.id(), BackendReviewImport::archiveID(context(), production()));
    EXPECT_EQ(archive.sessionID(), context().sessionID());
    EXPECT_EQ(archive.workdayStartedAt(), context().startedAt());
    EXPECT_EQ(archive.reviewedAt(), completedAt);
    EXPECT_EQ(archive.sourceLabel(), "云端 AI 分析 · GPT-5");
    EXPECT_EQ(archive.screeningLabel(), "本地初筛 · 3 段");
    EXPECT_EQ(archive.candidateCount(), 2);
    EXPECT_EQ(archive.policyRevision(), 4);
    EXPECT_EQ(archive.issues(), cloud.mappedIssues("account-1", "task-1", submittedSegments()));
    EXPECT_TRUE(archive.dismissedIssueIDs().empty());
    EXPECT_TRUE(archive.highlightedIssueIDs().empty());
    EXPECT_EQ(archive.visibleIssueLimit(), 5);
    EXPECT_EQ(archive.progressSnapshot(), std::nullopt);
    EXPECT_TRUE(archive.progressSignals().empty());
    EXPECT_EQ(archive.nextFocusType(), IssueType::grammar) << "the first issue's type without a checked focus";
    // The receipt ties the archive to the backend URL, account, task, schema version and result
    // digest, and a repeated import is compared against it.
    const BackendReviewReceipt expected {
        "https://api.corvale.com",
        "account-1",
        "task-1",
        "coaching-review-v2",
        BackendReviewImport::resultDigest(cloud),
    };
    EXPECT_EQ(archive.backendReceipt(), expected);
}

TEST(BackendReviewImportArchive, VisibleLimitIsCheckedThenHeldToTheCardMaximum)
{
    // Limits 1 to 20 pass the guard, then anything above 8 is stored as 8. So 9, 12 and 20 all
    // become 8, while 0 and 21 are refused.
    const std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> cases {
        { 0, std::nullopt },
        { 1, 1 },
        { 8, 8 },
        { 9, 8 },
        { 12, 8 },
        { 20, 8 },
        { 21, std::nullopt },
    };
    for (const auto& [limit, stored] : cases) {
        const auto given = context("account-1", "task-1", submittedSegments(), limit);
        if (stored) {
            EXPECT_EQ(imported(result(), given).visibleIssueLimit(), *stored) << limit;
        } else {
            expectInvalidResponse([&] { imported(result(), given); }, "limit " + std::to_string(limit));
        }
    }
}

TEST(BackendReviewImportArchive, RefusalsReachTheImport)
{
    // Each guard's refusal comes out of archive() unchanged.
    expectInvalidResponse([] { imported(result(), context(), std::nullopt, std::nullopt, "OpenAI"); }, "provider");
    expectInvalidResponse(
        [] { imported(result(), context(), std::nullopt, std::nullopt, "openai", true); }, "local-only");
    expectInvalidResponse(
        [] { imported(result(), context(), std::nullopt, std::nullopt, "openai", false, ""); }, "model label");
    expectInvalidResponse([] { imported(result(), context(), std::nullopt, 81); }, "81 analysed");

    // Changing the quote from world to word makes the evidence disagree with the submitted text,
    // so the import is refused.
    auto misquoted = result();
    misquoted.issues[0].evidence.quote = "word";
    expectInvalidResponse([&] { imported(misquoted); }, "evidence that does not match what was sent");
}

TEST(BackendReviewImportArchive, AnalyzedSegmentCountSetsCandidatesAndLabel)
{
    const auto shortened = QString("本地初筛 · 3 段 · 内容较长，已优先分析重点片段");
    // With 50 submitted and 30 analysed, candidates drop to 30 and the label gains the
    // long-content note.
    const auto archive = imported(result(), context("account-1", "task-1", submittedSegments(50)), std::nullopt, 30);
    EXPECT_EQ(archive.candidateCount(), 30);
    EXPECT_EQ(archive.screeningLabel(), shortened);
}

TEST(BackendReviewImportArchive, ProgressSnapshotTakesTheBaselineAndTheResultsTypes)
{
    auto given = context();
    // The baseline's numbers carry over, but its issue type pacePauses is replaced by the types
    // found in the result.
    given.setProgressBaseline(ProgressSnapshot { 12, 480, 2.0, 1.0, 3.0, 4.0, { IssueType::pacePauses } });
    const std::vector<ProgressSnapshot> history {
        { 10, 400, 4.0, 1.0, 3.0, 4.0, {} },
        { 11, 420, 4.0, 1.0, 3.0, 4.0, {} },
    };
    const auto archive = imported(result({ issue("grammar", "A"), issue("clarity", "B"), issue("grammar", "C") }),
        given, std::nullopt, std::nullopt, "openai", false, "GPT-5", history);

    const ProgressSnapshot expected { 12, 480, 2.0, 1.0, 3.0, 4.0, { IssueType::clarity, IssueType::grammar } };
    ASSERT_EQ(archive.progressSnapshot(), expected);
    ASSERT_FALSE(archive.progressSignals().empty()) << "a halved filler rate against two comparable reviews";
    // The third field is 2.0 against 4.0 in both history entries, which comes out as a 50 percent
    // improvement.
    EXPECT_EQ(archive.progressSignals()[0].improvementPercent, 50);
    // Without a checked focus, the next focus is the type of the first issue, grammar.
    EXPECT_EQ(archive.nextFocusType(), IssueType::grammar);
}

TEST(BackendReviewImportArchive, AResultWithoutIssues)
{
    auto given = context();
    given.setProgressBaseline(baseline());
    // With no issues there is no next focus unless one was checked, and the snapshot still exists
    // with an empty set of issue types.
    const auto archive = imported(result({}), given);
    EXPECT_TRUE(archive.issues().empty());
    EXPECT_EQ(archive.nextFocusType(), std::nullopt);
    ASSERT_TRUE(archive.progressSnapshot());
    EXPECT_TRUE(archive.progressSnapshot()->issueTypes.empty());

    given.setCheckedFocus(IssueType::toneDiplomacy);
    EXPECT_EQ(imported(result({}), given).nextFocusType(), IssueType::toneDiplomacy);
    EXPECT_EQ(imported(result({ issue("grammar", "A") }), given).nextFocusType(), IssueType::toneDiplomacy)
        << "the checked focus wins over the first issue";
}

TEST(BackendReviewImportArchive, ARepeatedImportReturnsTheSavedArchiveOrFails)
{
    // The user's edits on the saved archive, a dismissal and a new focus, must come back unchanged
    // from a repeated import.
    ReviewArchive saved = imported();
    const Platform::Uuid dismissed = saved.issues().at(0).id;
    saved.setDismissedIssueIDs({ dismissed });
    saved.setNextFocusType(IssueType::pacePauses);

    const auto again = imported(result(), context(), saved);
    EXPECT_EQ(again.toJson(), saved.toJson()) << "the user's dismissal and focus survive";
    // An analysed count of 0 would be refused for a new import, yet the saved archive is returned
    // first.
    EXPECT_EQ(imported(result(), context(), saved, 0).toJson(), saved.toJson())
        << "the saved archive answers before the count is looked at";

    const auto variant = [&](const std::function<void(ReviewArchive&)>& change) {
        ReviewArchive copy = saved;
        change(copy);
        return copy;
    };
    // This archive keeps the ID and the receipt but has a fresh session ID. The next one keeps the
    // session but takes a fresh ID.
    const auto otherSession = ReviewArchive(saved.id(), Platform::Uuid::random(), saved.workdayStartedAt(),
        saved.reviewedAt(), saved.sourceLabel(), saved.screeningLabel(), saved.candidateCount(), saved.policyRevision(),
        saved.issues(), {}, {}, 3, std::nullopt, {}, std::nullopt, saved.backendReceipt());
    const auto otherID = ReviewArchive(Platform::Uuid::random(), saved.sessionID(), saved.workdayStartedAt(),
        saved.reviewedAt(), saved.sourceLabel(), saved.screeningLabel(), saved.candidateCount(), saved.policyRevision(),
        saved.issues(), {}, {}, 3, std::nullopt, {}, std::nullopt, saved.backendReceipt());
    // A different session or ID, a missing receipt, or a different digest or schema version makes
    // the repeated import fail instead of returning the saved archive.
    const std::vector<std::pair<const char*, ReviewArchive>> conflicts {
        { "other session", otherSession },
        { "other id", otherID },
        { "no receipt", variant([](ReviewArchive& a) { a.setBackendReceipt(std::nullopt); }) },
        { "other digest", variant([](ReviewArchive& a) {
             auto receipt = *a.backendReceipt();
             // Sixty-four zero characters have the digest's shape but not its value.
             receipt.resultDigest = QString(64, u'0');
             a.setBackendReceipt(receipt);
         }) },
        { "other schema version", variant([](ReviewArchive& a) {
             auto receipt = *a.backendReceipt();
             receipt.schemaVersion = "coaching-review-v1";
             a.setBackendReceipt(receipt);
         }) },
    };
    for (const auto& [label, existing] : conflicts) {
        expectInvalidResponse([&] { imported(result(), context(), existing); }, label);
    }

    // A changed score changes the digest, so a different result returned for the same task is
    // refused.
    auto changed = result();
    changed.issues[0].relevanceScore = 10;
    expectInvalidResponse([&] { imported(changed, context(), saved); }, "the backend now returns another result");
}
