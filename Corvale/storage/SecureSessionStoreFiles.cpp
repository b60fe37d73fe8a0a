#include "Corvale/base/Diagnostics.h"
#include "Corvale/storage/PersistedWorkdaySession.h"
#include "Corvale/model/ReviewArchive.h"
#include "Corvale/storage/SecureSessionStore.h"
#include "Corvale/storage/StorageLog.h"
#include "Platform/DescribeException.h"
#include "Platform/LocalCalendar.h"
#include "Platform/crypto/CryptoError.h"

#include <algorithm>

namespace Corvale::session_files {
namespace {

namespace fs = std::filesystem;
using Date = Platform::json::Date;

// Sessions are kept for 7 calendar days after their last checkpoint.
constexpr std::int32_t retentionDays = 7;

constexpr const char* purgeFailedEvent = "session_purge_failed";

// The zone is looked up at each operation, so a change of the system's zone
// applies to the next one.
Platform::LocalCalendar calendarFor(const SecureSessionStore::LocalTime& localTime)
{
    return localTime.timeZoneID ? Platform::LocalCalendar(*localTime.timeZoneID) : Platform::LocalCalendar::current();
}

using ListedSession = SecureSessionStore::Listed<PersistedWorkdaySession>;
using ListedReview = SecureSessionStore::Listed<ReviewArchive>;

// The record sealed in the session or review file `file` (its path or bare
// name). The name is not sealed with the record (the format authenticates no
// associated data), so a sealed file copied over another opens as if it were
// the other's: it would be read under the wrong id, listed twice, and stay
// out of reach of deletion by the id it shows. A record counts only in the
// file its id names; any other file is treated like one that fails
// authentication, with the same error.
template <typename Record>
Record decodeFile(const Platform::json::Json& json, const fs::path& file, const char* extension)
{
    Record record = Record::fromJson(json);
    if (file.filename() != SecureSessionStore::fileName(record.id(), extension)) {
        throw Platform::crypto::CryptoError(Platform::crypto::CryptoError::Kind::authenticationFailure);
    }
    return record;
}

PersistedWorkdaySession decodeSessionFile(const Platform::json::Json& json, const fs::path& file)
{
    return decodeFile<PersistedWorkdaySession>(json, file, SecureSessionStore::sessionExtension);
}

ReviewArchive decodeReviewFile(const Platform::json::Json& json, const fs::path& file)
{
    return decodeFile<ReviewArchive>(json, file, SecureSessionStore::reviewExtension);
}

std::vector<ListedSession> openSessions(const SecureSessionStore& store, const std::vector<fs::path>& entries)
{
    return store.openListed<PersistedWorkdaySession>(
        SecureSessionStore::withExtension(entries, SecureSessionStore::sessionExtension), &decodeSessionFile);
}

std::vector<ListedReview> openReviews(const SecureSessionStore& store, const std::vector<fs::path>& entries)
{
    return store.openListed<ReviewArchive>(
        SecureSessionStore::withExtension(entries, SecureSessionStore::reviewExtension), &decodeReviewFile);
}

// Newest first; equal dates keep the listing's order.
template <typename Record, typename DateOf>
std::vector<Record> newestFirst(std::vector<SecureSessionStore::Listed<Record>> listed, DateOf dateOf)
{
    std::stable_sort(listed.begin(), listed.end(),
        [&dateOf](const auto& a, const auto& b) { return dateOf(a.record) > dateOf(b.record); });
    std::vector<Record> records;
    records.reserve(listed.size());
    for (auto& entry : listed) {
        records.push_back(std::move(entry.record));
    }
    return records;
}

std::vector<PersistedWorkdaySession> sessionsNewestFirst(std::vector<ListedSession> listed)
{
    return newestFirst(std::move(listed), [](const PersistedWorkdaySession& s) { return s.finishedAt(); });
}

// Removes `path` when it can; false, after logging why, when it cannot.
bool removedExpired(const SecureSessionStore::LocalTime& localTime, const fs::path& path)
{
    try {
        localTime.removeExpiredFile(path);
        return true;
    } catch (...) {
        qCWarning(storageLog) << "cannot remove expired session" << QString::fromStdString(path.filename().string())
                              << ":" << QString::fromStdString(Platform::describeCurrentException());
        return false;
    }
}

// Removes the expired sessions and returns the others as listed, so the
// operation that purged needs no second walk of the folder. Best-effort: an
// expired file that cannot be removed is recorded, stays in the result and is
// left for the next purge rather than failing the checkpoint or read that ran
// it. Failing there would let one stuck file stop every checkpoint and the
// recovery of the current workday.
std::vector<ListedSession> purgeExpired(const SecureSessionStore& store, const SecureSessionStore::LocalTime& localTime)
{
    const auto cutoff = calendarFor(localTime).addingDays(-retentionDays, localTime.clock->now());
    auto listed = openSessions(store, SecureSessionStore::folderEntries());
    if (!cutoff) {
        return listed;
    }
    bool failed = false;
    std::erase_if(listed, [&](const ListedSession& entry) {
        if (entry.record.finishedAt() >= *cutoff) {
            return false;
        }
        const bool removed = removedExpired(localTime, entry.path);
        failed = failed || !removed;
        return removed;
    });
    if (failed) {
        Diagnostics::record(purgeFailedEvent);
    }
    return listed;
}

bool isStageRecoverable(PersistedSessionStage stage)
{
    return stage == PersistedSessionStage::capturing || stage == PersistedSessionStage::selectingTurns;
}

} // namespace
} // namespace Corvale::session_files

namespace Corvale {

namespace files = session_files;
namespace fs = std::filesystem;

SecureSessionStore::LocalTime SecureSessionStore::systemLocalTime()
{
    return LocalTime {
        std::shared_ptr<const Platform::Clock>(&Platform::SystemClock::shared(), [](const Platform::Clock*) {}),
        std::nullopt,
        [](const fs::path& path) { fs::remove(path); },
    };
}

void SecureSessionStore::save(const PersistedWorkdaySession& session) const
{
    const OperationScope operation(*this);
    files::purgeExpired(*this, localTime_);
    writeSealed(fileName(session.id(), sessionExtension), session.toJson());
}

std::vector<PersistedWorkdaySession> SecureSessionStore::allSessions() const
{
    const OperationScope operation(*this);
    return files::sessionsNewestFirst(files::purgeExpired(*this, localTime_));
}

std::optional<PersistedWorkdaySession> SecureSessionStore::mostRecent() const
{
    auto sessions = allSessions();
    if (sessions.empty()) {
        return std::nullopt;
    }
    return std::move(sessions.front());
}

std::optional<PersistedWorkdaySession> SecureSessionStore::session(const Platform::Uuid& id) const
{
    const OperationScope operation(*this);
    files::purgeExpired(*this, localTime_);
    const std::string name = fileName(id, sessionExtension);
    const auto record = readSealed(name);
    if (!record) {
        return std::nullopt;
    }
    return files::decodeSessionFile(*record, name);
}

std::optional<PersistedWorkdaySession> SecureSessionStore::mostRecentRecoverable() const
{
    const OperationScope operation(*this);
    auto listed = files::purgeExpired(*this, localTime_);
    std::erase_if(listed, [](const auto& entry) { return !files::isStageRecoverable(entry.record.stage()); });
    auto sessions = files::sessionsNewestFirst(std::move(listed));
    if (sessions.empty()) {
        return std::nullopt;
    }
    return std::move(sessions.front());
}

void SecureSessionStore::deleteSession(const PersistedWorkdaySession& session) const
{
    deleteSession(session.id());
}

void SecureSessionStore::deleteSession(const Platform::Uuid& id) const
{
    removeIfExists(fileName(id, sessionExtension));
}

void SecureSessionStore::deleteToday() const
{
    const OperationScope operation(*this);
    const auto calendar = files::calendarFor(localTime_);
    const auto now = localTime_.clock->now();
    const auto entries = folderEntries();
    for (const auto& listed : files::openSessions(*this, entries)) {
        if (calendar.isDate(listed.record.startedAt(), now)) {
            fs::remove(listed.path);
        }
    }
    for (const auto& listed : files::openReviews(*this, entries)) {
        if (calendar.isDate(listed.record.workdayStartedAt(), now)) {
            fs::remove(listed.path);
        }
    }
}

void SecureSessionStore::saveReview(const ReviewArchive& archive) const
{
    const OperationScope operation(*this);
    writeSealed(fileName(archive.id(), reviewExtension), archive.toJson());
}

void SecureSessionStore::saveReview(const ReviewArchive& archive, Platform::AtomicFileBatch& batch) const
{
    const OperationScope operation(*this);
    writeSealed(fileName(archive.id(), reviewExtension), archive.toJson(), batch);
}

std::vector<ReviewArchive> SecureSessionStore::allReviews() const
{
    const OperationScope operation(*this);
    return files::newestFirst(
        files::openReviews(*this, folderEntries()), [](const ReviewArchive& r) { return r.reviewedAt(); });
}

std::optional<ReviewArchive> SecureSessionStore::review(const Platform::Uuid& id) const
{
    const OperationScope operation(*this);
    const std::string name = fileName(id, reviewExtension);
    const auto record = readSealed(name);
    if (!record) {
        return std::nullopt;
    }
    return files::decodeReviewFile(*record, name);
}

void SecureSessionStore::deleteReview(const Platform::Uuid& id) const
{
    removeIfExists(fileName(id, reviewExtension));
}

} // namespace Corvale
