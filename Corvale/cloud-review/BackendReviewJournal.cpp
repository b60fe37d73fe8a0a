/*
 * Decides whether a journal may be deleted and converts it to and from JSON.
 * canDeleteResolvedLocalCopy refuses as soon as any history entry blocks deletion, and otherwise
 * asks whether the pending review still does. The file store relies on this to expire journals on
 * load and to refuse deletion on request.
 */
#include "Corvale/cloud-review/BackendReviewJournal.h"

#include <algorithm>

namespace Corvale {

namespace json = Platform::json;

namespace {

bool succeeded(const BackendReviewTask& task)
{
    return task.state == QLatin1String("succeeded");
}

} // namespace

bool BackendReviewJournal::historyEntryBlocksDeletion(const BackendReviewTask& task)
{
    // An unfinished history entry always blocks deletion.
    if (!task.isTerminal()) {
        return true;
    }
    // For example, a succeeded, non-local task that still holds a result blocks deletion. A
    // non-succeeded task, a local-only task or one without a result does not.
    return succeeded(task) && !task.localOnly && task.result.has_value();
}

bool BackendReviewJournal::pendingBlocksDeletion() const
{
    if (!pending) {
        return false;
    }
    // No task means the first answer never arrived, so the submission may still be running.
    if (!pending->task) {
        return true;
    }
    const BackendReviewTask& task = *pending->task;
    // Segments left after the end mean the text has not yet been imported.
    if (!task.isTerminal() || !pending->segments.empty()) {
        return true;
    }
    // A finished task that did not succeed, or that is local-only, has nothing to import.
    if (!succeeded(task) || task.localOnly) {
        return false;
    }
    if (task.result) {
        return true;
    }
    // A succeeded task without a held result blocks deletion until an archive id is recorded,
    // unless its result expired.
    return !pending->importedArchiveID && !task.resultExpired;
}

bool BackendReviewJournal::canDeleteResolvedLocalCopy() const
{
    if (std::any_of(history.begin(), history.end(), historyEntryBlocksDeletion)) {
        return false;
    }
    return !pendingBlocksDeletion();
}

json::Json BackendReviewJournal::toJson() const
{
    json::Json tasks = json::Json::array();
    for (const BackendReviewTask& task : history) {
        tasks.push_back(task.toJson());
    }
    json::Json object { { "version", version }, { "history", std::move(tasks) } };
    json::setOptional(object, "pending", pending, [](const BackendPendingReview& value) { return value.toJson(); });
    return object;
}

BackendReviewJournal BackendReviewJournal::fromJson(const json::Json& object)
{
    BackendReviewJournal journal;
    // Any version is accepted here; the file store rejects other versions after decoding.
    journal.version = json::require<std::int64_t>(object, "version");
    for (const json::Json& task : json::requireArray(object, "history")) {
        journal.history.push_back(BackendReviewTask::fromJson(task));
    }
    if (const json::Json* pending = json::optionalObject(object, "pending")) {
        journal.pending = BackendPendingReview::fromJson(*pending);
    }
    return journal;
}

} // namespace Corvale
