#include "Corvale/storage/Diagnostics.h"
#include "Corvale/storage/PersistedWorkdaySession.h"
#include "Corvale/storage/ReviewArchive.h"
#include "Corvale/storage/SecureSessionStore.h"
#include "Platform/LocalCalendar.h"

#include <algorithm>
#include <mutex>

namespace Corvale::session_files {
namespace {

namespace fs = std::filesystem;
using Date = Platform::json::Date;

// Sessions are kept for 7 calendar days after their last checkpoint.
constexpr std::int32_t retentionDays = 7;

constexpr const char* purgeFailedEvent = "session_purge_failed";

SecureSessionStore::LocalTime defaultLocalTime()
{
    return SecureSessionStore::LocalTime {
        std::shared_ptr<const Platform::Clock>(&Platform::SystemClock::shared(), [](const Platform::Clock*) {}),
        std::nullopt,
        [](const fs::path& path) { fs::remove(path); },
    };
}

std::mutex& localTimeMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::optional<SecureSessionStore::LocalTime>& installedLocalTime()
{
    static std::optional<SecureSessionStore::LocalTime> localTime;
    return localTime;
}

SecureSessionStore::LocalTime currentLocalTime()
{
    std::lock_guard lock(localTimeMutex());
    return installedLocalTime().value_or(defaultLocalTime());
}

// The zone is looked up at each operation, so a change of the system's zone
// applies to the next one.
Platform::LocalCalendar calendarFor(const SecureSessionStore::LocalTime& localTime)
{
    return localTime.timeZoneID ? Platform::LocalCalendar(*localTime.timeZoneID) : Platform::LocalCalendar::current();
}

using ListedSession = SecureSessionStore::Listed<PersistedWorkdaySession>;
using ListedReview = SecureSessionStore::Listed<ReviewArchive>;

std::vector<ListedSession> listSessions()
{
    return SecureSessionStore::listSealed<PersistedWorkdaySession>(
        SecureSessionStore::sessionExtension, &PersistedWorkdaySession::fromJson);
}

std::vector<ListedReview> listReviews()
{
    return SecureSessionStore::listSealed<ReviewArchive>(SecureSessionStore::reviewExtension, &ReviewArchive::fromJson);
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

// Best-effort: an expired file that cannot be removed is recorded and left
// for the next purge rather than failing the checkpoint or read that ran it.
// Failing there would let one stuck file stop every checkpoint and the
// recovery of the current workday.
void purgeExpired()
{
    const auto localTime = currentLocalTime();
    const auto cutoff = calendarFor(localTime).addingDays(-retentionDays, localTime.clock->now());
    if (!cutoff) {
        return;
    }
    bool failed = false;
    for (const auto& listed : listSessions()) {
        if (listed.record.finishedAt() >= *cutoff) {
            continue;
        }
        try {
            localTime.removeExpiredFile(listed.path);
        } catch (const std::exception&) {
            failed = true;
        }
    }
    if (failed) {
        Diagnostics::record(purgeFailedEvent);
    }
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

void SecureSessionStore::setLocalTime(std::optional<LocalTime> localTime)
{
    std::lock_guard lock(files::localTimeMutex());
    files::installedLocalTime() = std::move(localTime);
}

void SecureSessionStore::save(const PersistedWorkdaySession& session)
{
    files::purgeExpired();
    writeSealed(fileName(session.id(), sessionExtension), session.toJson());
}

std::vector<PersistedWorkdaySession> SecureSessionStore::allSessions()
{
    files::purgeExpired();
    return files::sessionsNewestFirst(files::listSessions());
}

std::optional<PersistedWorkdaySession> SecureSessionStore::mostRecent()
{
    auto sessions = allSessions();
    if (sessions.empty()) {
        return std::nullopt;
    }
    return std::move(sessions.front());
}

std::optional<PersistedWorkdaySession> SecureSessionStore::session(const Platform::Uuid& id)
{
    files::purgeExpired();
    const auto record = readSealed(fileName(id, sessionExtension));
    if (!record) {
        return std::nullopt;
    }
    return PersistedWorkdaySession::fromJson(*record);
}

std::optional<PersistedWorkdaySession> SecureSessionStore::mostRecentRecoverable()
{
    files::purgeExpired();
    auto listed = files::listSessions();
    std::erase_if(listed, [](const auto& entry) { return !files::isStageRecoverable(entry.record.stage()); });
    auto sessions = files::sessionsNewestFirst(std::move(listed));
    if (sessions.empty()) {
        return std::nullopt;
    }
    return std::move(sessions.front());
}

void SecureSessionStore::deleteSession(const PersistedWorkdaySession& session)
{
    deleteSession(session.id());
}

void SecureSessionStore::deleteSession(const Platform::Uuid& id)
{
    removeIfExists(fileName(id, sessionExtension));
}

void SecureSessionStore::deleteToday()
{
    const auto localTime = files::currentLocalTime();
    const auto calendar = files::calendarFor(localTime);
    const auto now = localTime.clock->now();
    for (const auto& listed : files::listSessions()) {
        if (calendar.isDate(listed.record.startedAt(), now)) {
            fs::remove(listed.path);
        }
    }
    for (const auto& listed : files::listReviews()) {
        if (calendar.isDate(listed.record.workdayStartedAt(), now)) {
            fs::remove(listed.path);
        }
    }
}

void SecureSessionStore::saveReview(const ReviewArchive& archive)
{
    writeSealed(fileName(archive.id(), reviewExtension), archive.toJson());
}

std::vector<ReviewArchive> SecureSessionStore::allReviews()
{
    return files::newestFirst(files::listReviews(), [](const ReviewArchive& r) { return r.reviewedAt(); });
}

std::optional<ReviewArchive> SecureSessionStore::review(const Platform::Uuid& id)
{
    const auto record = readSealed(fileName(id, reviewExtension));
    if (!record) {
        return std::nullopt;
    }
    return ReviewArchive::fromJson(*record);
}

void SecureSessionStore::deleteReview(const Platform::Uuid& id)
{
    removeIfExists(fileName(id, reviewExtension));
}

} // namespace Corvale
