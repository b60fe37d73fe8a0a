/*
 * Builds the shared fixtures for the cloud review tests and the helpers that compare and probe
 * them. task() attaches validTaskResult() only when its TaskShape asks for it. pendingReview()
 * wraps an optional task together with segments() and origin(), and journalWith() wraps a pending
 * review and a history. Because the records define no equality, tests compare journals and tasks
 * as written JSON through coded() and taskBody(). errorKind() turns a thrown typed error into a
 * value that a test can compare.
 */
#pragma once

#include "Corvale/backend/BackendReviewTask.h"
#include "Corvale/backend/BackendSegment.h"
#include "Corvale/backend/testing/CoachingResultFixture.h"
#include "Corvale/cloud-review/BackendReviewJournal.h"
#include "Corvale/cloud-review/BackendReviewOrigin.h"
#include "Corvale/cloud-review/BackendWorkflowError.h"
#include "Platform/json/Json.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Records shared by the cloud review tests: segments that a valid result's
// evidence points into, an origin, tasks in every state and journals built
// from them.
namespace Corvale::journal_testing {

// Builds the date through the JSON date decoder, so fixture times are made the same way a read
// JSON date is made.
inline Platform::json::Date at(double secondsSinceReferenceDate)
{
    return Platform::json::decodeDate(secondsSinceReferenceDate);
}

// "S1" holds the word the valid result's evidence quotes.
inline std::vector<BackendSegment> segments()
{
    return { { "S1", "Hello \t world, we should align on the goal first." }, { "S2", "Another part." } };
}

inline BackendReviewOrigin origin(std::int64_t visibleIssueLimit = 5)
{
    // The parsed UUID is dereferenced without a check, so the literal must stay a parseable UUID;
    // the last two fields are left empty.
    return { *Platform::Uuid::fromString("6F9619FF-8B86-4011-B42D-00C04FC964FF"), at(800'000'000.25), 4,
        visibleIssueLimit, "本地初筛 · 2 段", std::nullopt, std::nullopt };
}

// A result that passes validation against segments().
inline BackendReviewTask::Result validTaskResult()
{
    // The task result is the coaching fixture's valid result re-read from its JSON with localOnly
    // forced to false, so it still matches the evidence in segments().
    Platform::json::Json coded = coaching_result_testing::validResult().toJson();
    coded["localOnly"] = false;
    return BackendReviewTask::Result::fromJson(coded);
}

// The defaults give a task with no result, not local-only, not expired, no error code and provider
// "openai"; callers override single fields with designated initializers, as succeededWithResult()
// does.
struct TaskShape {
    bool withResult = false;
    bool localOnly = false;
    bool resultExpired = false;
    std::optional<QString> errorCode = std::nullopt;
    QString provider = "openai";
};

inline BackendReviewTask task(const QString& id, const QString& state, TaskShape shape = {})
{
    BackendReviewTask made { id, state, shape.provider, shape.localOnly, shape.resultExpired, shape.errorCode,
        std::nullopt };
    // The result is attached only on request, so tasks in running or failed states can be built
    // without one.
    if (shape.withResult) {
        made.result = validTaskResult();
    }
    return made;
}

inline BackendReviewTask succeededWithResult(const QString& id = "task_1")
{
    return task(id, "succeeded", { .withResult = true });
}

inline std::string taskBody(const BackendReviewTask& task)
{
    return Platform::json::write(task.toJson());
}

inline BackendPendingReview pendingReview(std::optional<BackendReviewTask> task = std::nullopt,
    const QString& userID = "user_1", const QString& key = "6F9619FF-8B86-4011-B42D-00C04FC964AA")
{
    // Every pending review gets the same creation time, both segments and the default origin with
    // a visible issue limit of 5, whatever task is passed.
    BackendPendingReview pending { userID, key, at(790'000'000.5), segments() };
    pending.task = std::move(task);
    pending.origin = origin();
    return pending;
}

inline BackendReviewJournal journalWith(BackendPendingReview pending, std::vector<BackendReviewTask> history = {})
{
    BackendReviewJournal journal;
    journal.pending = std::move(pending);
    journal.history = std::move(history);
    return journal;
}

// The coded form, for comparing journals (records define no equality).
inline std::string coded(const BackendReviewJournal& journal)
{
    return Platform::json::write(journal.toJson());
}

// Runs call and returns the kind of an Error it throws, or nullopt if it returns normally;
// exceptions of any other type propagate out of the helper.
template <typename Error> std::optional<typename Error::Kind> errorKind(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Error& error) {
        return error.kind();
    }
    return std::nullopt;
}

} // namespace Corvale::journal_testing
