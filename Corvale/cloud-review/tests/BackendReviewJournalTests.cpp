/*
 * Tests BackendReviewJournal and BackendPendingReview on their own, with no files or keys: which
 * journals allow deleting the resolved local copy, what importContext needs and carries, and how
 * toJson and fromJson write and read the JSON. decode parses text and runs fromJson; decodes turns
 * a DecodingError into false, so tables of broken input can be checked in one loop. Shared
 * builders such as pendingReview, task, journalWith and coded come from the journal test support.
 */
#include "Corvale/cloud-review/tests/JournalTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Corvale::journal_records_tests {

using namespace journal_testing;
namespace fs = std::filesystem;
namespace json = Platform::json;

BackendReviewJournal decode(const std::string& text)
{
    return BackendReviewJournal::fromJson(json::parse(text));
}

bool decodes(const std::string& text)
{
    try {
        // Only a DecodingError counts as a failed decode; any other exception escapes and fails
        // the test.
        decode(text);
        return true;
    } catch (const json::DecodingError&) {
        return false;
    }
}

// Clears the segments unless keepSegments is set, so cases can tell a resolved review whose text
// was emptied from one that still holds it.
BackendPendingReview finished(BackendReviewTask finalTask, bool keepSegments = false)
{
    BackendPendingReview pending = pendingReview(std::move(finalTask));
    if (!keepSegments) {
        pending.segments.clear();
    }
    return pending;
}

TEST(BackendReviewJournal, ResolvedCopyRule)
{
    const Platform::Uuid archive = *Platform::Uuid::fromString("0A2504E0-4F89-11D3-9A0C-0305E82C3301");
    BackendPendingReview imported = finished(task("task_1", "succeeded"));
    // With an archive ID set and its text emptied, this succeeded review counts as imported.
    imported.importedArchiveID = archive;

    struct Case {
        const char* label;
        BackendReviewJournal journal;
        bool deletable;
    };
    // Per the table, a copy may go only when nothing could still be lost: no running or queued
    // history task, no history result held unless local-only, and a pending review only once its
    // task failed or was cancelled with its text emptied, or succeeded and was imported, expired
    // or local-only.
    const std::vector<Case> cases {
        { "fresh journal", BackendReviewJournal(), true },
        { "history running, nothing pending", BackendReviewJournal { 1, std::nullopt, { task("t0", "running") } },
            false },
        { "history running beside a resolved review", journalWith(imported, { task("t0", "queued") }), false },
        { "history succeeded holding its result",
            BackendReviewJournal { 1, std::nullopt, { succeededWithResult("t0") } }, false },
        { "history succeeded without its result", BackendReviewJournal { 1, std::nullopt, { task("t0", "succeeded") } },
            true },
        { "history succeeded local-only with a result",
            BackendReviewJournal {
                1, std::nullopt, { task("t0", "succeeded", { .withResult = true, .localOnly = true }) } },
            true },
        { "history failed and cancelled",
            BackendReviewJournal { 1, std::nullopt, { task("a", "failed"), task("b", "cancelled") } }, true },
        { "pending without a task", journalWith(pendingReview()), false },
        { "pending running", journalWith(finished(task("task_1", "running"))), false },
        { "pending failed, text emptied", journalWith(finished(task("task_1", "failed"))), true },
        { "pending cancelled, text emptied", journalWith(finished(task("task_1", "cancelled"))), true },
        { "pending failed holding a result", journalWith(finished(task("task_1", "failed", { .withResult = true }))),
            true },
        { "pending failed, text kept", journalWith(finished(task("task_1", "failed"), true)), false },
        { "pending succeeded with result, text kept", journalWith(finished(succeededWithResult(), true)), false },
        { "pending succeeded with result, text emptied", journalWith(finished(succeededWithResult())), false },
        { "pending succeeded and imported", journalWith(imported), true },
        { "pending succeeded, result expired",
            journalWith(finished(task("task_1", "succeeded", { .resultExpired = true }))), true },
        { "pending succeeded, no result, neither imported nor expired",
            journalWith(finished(task("task_1", "succeeded"))), false },
        { "pending succeeded local-only", journalWith(finished(task("task_1", "succeeded", { .localOnly = true }))),
            true },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.journal.canDeleteResolvedLocalCopy(), c.deletable) << c.label;
    }
}

TEST(BackendReviewJournal, ImportContextCarriesTheOriginAndTheText)
{
    BackendPendingReview pending = pendingReview(succeededWithResult());
    // Distinct values in each snapshot field, so a field copied into the wrong place would show.
    pending.origin->progressBaseline = ProgressSnapshot { 12, 480, 2.5, 1.25, 3.0, 4.5, {} };
    pending.origin->checkedFocus = IssueType::clarity;
    const BackendReviewImportContext context = pending.importContext();
    EXPECT_EQ(context.accountID(), "user_1");
    EXPECT_EQ(context.taskID(), "task_1");
    EXPECT_EQ(context.sessionID(), pending.origin->sessionID);
    EXPECT_EQ(context.startedAt(), pending.origin->startedAt);
    ASSERT_EQ(context.submitted().size(), 2u);
    EXPECT_EQ(context.submitted()[1].text, "Another part.");
    EXPECT_EQ(context.policyRevision(), 4);
    EXPECT_EQ(context.visibleIssueLimit(), 5);
    EXPECT_EQ(context.screeningLabel(), pending.origin->screeningLabel);
    EXPECT_EQ(context.progressBaseline(), pending.origin->progressBaseline);
    EXPECT_EQ(context.checkedFocus(), IssueType::clarity);
}

TEST(BackendReviewJournal, ImportContextNeedsOriginTaskAndText)
{
    // Each case drops one of origin, task or segments; each must throw invalidTask.
    BackendPendingReview noOrigin = pendingReview(succeededWithResult());
    noOrigin.origin.reset();
    BackendPendingReview emptied = pendingReview(succeededWithResult());
    emptied.segments.clear();
    const std::vector<std::pair<const char*, BackendPendingReview>> cases {
        { "no origin", noOrigin },
        { "no task", pendingReview() },
        { "segments emptied after an import", emptied },
    };
    for (const auto& [label, pending] : cases) {
        EXPECT_EQ(
            errorKind<BackendWorkflowError>([&] { pending.importContext(); }), BackendWorkflowError::Kind::invalidTask)
            << label;
    }
}

TEST(BackendReviewJournal, WritesOptionalKeysOnlyWhenPresent)
{
    // No task, archive ID or origin, so only the required keys are written.
    BackendPendingReview bare { "user_1", "key_1", at(1.5), segments() };
    const json::Json written = journalWith(bare).toJson();
    const json::Json& pending = written.at("pending");
    for (const char* key : { "task", "importedArchiveID", "origin" }) {
        EXPECT_FALSE(pending.contains(key)) << key;
    }
    // cancellationRequested is written even when false.
    EXPECT_EQ(pending.at("cancellationRequested"), false);
    EXPECT_EQ(written.at("version"), 1);
    EXPECT_TRUE(written.at("history").is_array());

    EXPECT_FALSE(BackendReviewJournal().toJson().contains("pending"));
    // Keys come out sorted and without spaces, and an empty journal still writes its empty
    // history.
    EXPECT_EQ(json::write(BackendReviewJournal().toJson()), R"({"history":[],"version":1})");

    // origin() without a baseline or focus omits both keys.
    const json::Json originJson = origin().toJson();
    EXPECT_FALSE(originJson.contains("progressBaseline"));
    EXPECT_FALSE(originJson.contains("checkedFocus"));
}

TEST(BackendReviewJournal, RoundTripsEveryField)
{
    BackendPendingReview pending = pendingReview(succeededWithResult());
    pending.cancellationRequested = true;
    pending.importedArchiveID = Platform::Uuid::random();
    pending.origin->progressBaseline = ProgressSnapshot { 5, 40, 1, 2, 3, 4, { IssueType::grammar } };
    pending.origin->checkedFocus = IssueType::pacePauses;
    const BackendReviewJournal journal = journalWith(pending, { task("t0", "failed", { .errorCode = "E" }) });

    // The round trip goes through text, so writing and parsing are both covered.
    const BackendReviewJournal read = decode(json::write(journal.toJson()));
    EXPECT_EQ(coded(read), coded(journal));
    EXPECT_EQ(read.pending->createdAt, pending.createdAt);
    EXPECT_EQ(read.pending->importedArchiveID, pending.importedArchiveID);
    EXPECT_EQ(read.pending->origin->checkedFocus, IssueType::pacePauses);
    EXPECT_TRUE(read.pending->task->result.has_value()) << "a task is stored with its result";
}

TEST(BackendReviewJournal, ReadsUuidsInEitherCaseAndIgnoresUnknownKeys)
{
    // A lowercase UUID, the unknown keys extra and more, and a null task, all of which must read.
    const std::string text = R"({"version":1,"history":[],"extra":true,"pending":{"userID":"u","key":"k",
        "createdAt":12.25,"segments":[],"cancellationRequested":false,"more":1,
        "importedArchiveID":"0a2504e0-4f89-11d3-9a0c-0305e82c3301","task":null}})";
    const BackendReviewJournal journal = decode(text);
    EXPECT_EQ(journal.pending->importedArchiveID, Platform::Uuid::fromString("0A2504E0-4F89-11D3-9A0C-0305E82C3301"));
    EXPECT_FALSE(journal.pending->task.has_value()) << "null reads as absent";
    EXPECT_EQ(
        json::write(journal.pending->toJson().at("importedArchiveID")), R"("0A2504E0-4F89-11D3-9A0C-0305E82C3301")");
    // 12.25 comes back as the same seconds value.
    EXPECT_EQ(json::encodeDate(journal.pending->createdAt), 12.25);
}

TEST(BackendReviewJournal, StrictDecoding)
{
    const std::string pending
        = R"("pending":{"userID":"u","key":"k","createdAt":1,"segments":[],"cancellationRequested":false})";
    EXPECT_TRUE(decodes(R"({"version":1,"history":[]})")) << "no pending review";
    EXPECT_TRUE(decodes(R"({"version":1,"history":[],"pending":null})"));
    EXPECT_TRUE(decodes(R"({"version":1,"history":[],)" + pending + "}"));
    EXPECT_TRUE(decodes(R"({"version":2,"history":[]})")) << "the version is checked by the store";
    // Each text breaks one rule: version a present integer, history an array, pending an object or
    // null with its key, a numeric createdAt, cancellationRequested and a valid archive ID; an
    // origin needs screeningLabel and a known checkedFocus; history entries need more than an id;
    // the top level must be an object.
    const std::vector<std::string> broken {
        R"({"history":[]})",
        R"({"version":1})",
        R"({"version":null,"history":[]})",
        R"({"version":1.5,"history":[]})",
        R"({"version":"1","history":[]})",
        R"({"version":1,"history":{}})",
        R"({"version":1,"history":[],"pending":[]})",
        R"({"version":1,"history":[],"pending":{"userID":"u","key":"k","createdAt":1,"segments":[]}})",
        R"({"version":1,"history":[],"pending":{"userID":"u","key":"k","createdAt":"1","segments":[],"cancellationRequested":false}})",
        R"({"version":1,"history":[],"pending":{"userID":"u","key":"k","createdAt":1,"segments":[],"cancellationRequested":false,"importedArchiveID":"nope"}})",
        R"({"version":1,"history":[],"pending":{"userID":"u","createdAt":1,"segments":[],"cancellationRequested":false}})",
        R"({"version":1,"history":[],"pending":{"userID":"u","key":"k","createdAt":1,"segments":[],"cancellationRequested":false,"origin":{"sessionID":"6F9619FF-8B86-4011-B42D-00C04FC964FF","startedAt":1,"policyRevision":1,"visibleIssueLimit":3}}})",
        R"({"version":1,"history":[],"pending":{"userID":"u","key":"k","createdAt":1,"segments":[],"cancellationRequested":false,"origin":{"sessionID":"6F9619FF-8B86-4011-B42D-00C04FC964FF","startedAt":1,"policyRevision":1,"visibleIssueLimit":3,"screeningLabel":"x","checkedFocus":"nothing"}}})",
        R"({"version":1,"history":[{"id":"t"}]})",
        R"([])",
    };
    for (const std::string& text : broken) {
        EXPECT_FALSE(decodes(text)) << text;
    }
}

} // namespace Corvale::journal_records_tests
