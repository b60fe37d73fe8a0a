/*
 * Tests how SecureSessionStore handles its sealed session (.cvenc) and review (.cvreview) files.
 * They cover the age purge of sessions by local calendar days, deleting today's records, skipping
 * damaged or misnamed files, and replacing reviews. Each test runs on a fixture with a temporary
 * data home, an in-memory keychain, a manual clock set to noon UTC on 15 June 2026, and a
 * diagnostic log store. SetUp installs the diagnostics services and rebuilds the store for Berlin
 * time, with a remove hook that throws for any path in `stuck`. `store` writes a checkpoint
 * without running the purge, so tests can plant expired files; `save` and the reads then purge
 * them.
 */
#include "Corvale/base/Diagnostics.h"
#include "Corvale/model/ReviewArchive.h"
#include "Corvale/model/testing/ReviewArchiveTestSupport.h"
#include "Corvale/storage/PersistedWorkdaySession.h"
#include "Corvale/storage/SecureSessionStore.h"
#include "Corvale/testing/InMemorySecretStoreFixture.h"
#include "Corvale/testing/SealedStore.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"
#include "Platform/crypto/CryptoError.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace Corvale;
using namespace Corvale::testing_support;
using namespace std::chrono;
using Platform::Uuid;
namespace fs = std::filesystem;

namespace {

using Date = Platform::json::Date;

// Minutes default to zero, so utc(2026, 6, 15, 12) is noon UTC, which is 14:00 in Berlin summer
// time.
Date utc(int year, unsigned month, unsigned day, int hour, int minute = 0)
{
    return sys_days(std::chrono::year(year) / month / day) + hours(hour) + minutes(minute);
}

// A session with no turns and no excluded turn ids. Its stage defaults to completed, which
// mostRecentRecoverable skips.
PersistedWorkdaySession session(
    const Uuid& id, Date startedAt, Date finishedAt, PersistedSessionStage stage = PersistedSessionStage::completed)
{
    return PersistedWorkdaySession(id, startedAt, finishedAt, {}, stage, {});
}

std::vector<Uuid> ids(const std::vector<PersistedWorkdaySession>& sessions)
{
    // Keeps the store's order, so comparing against a vector also checks the listing order.
    std::vector<Uuid> result;
    for (const auto& s : sessions) {
        result.push_back(s.id());
    }
    return result;
}

std::vector<Uuid> ids(const std::vector<ReviewArchive>& reviews)
{
    // Keeps the listing order, as the session overload does.
    std::vector<Uuid> result;
    for (const auto& r : reviews) {
        result.push_back(r.id());
    }
    return result;
}

template <typename Record> std::optional<Uuid> idOf(const std::optional<Record>& record)
{
    // Reduces a read to its id so the table-driven test can compare sessions and reviews the same
    // way; an empty read stays empty.
    return record ? std::optional<Uuid>(record->id()) : std::nullopt;
}

// Fixed ids keep the file names predictable; the canonical-name test copies idA's file under the
// lower-case form of this string.
const Uuid idA = uuid("AAAAAAAA-0000-4000-8000-000000000001");
const Uuid idB = uuid("BBBBBBBB-0000-4000-8000-000000000002");
const Uuid idC = uuid("CCCCCCCC-0000-4000-8000-000000000003");
const Uuid idD = uuid("DDDDDDDD-0000-4000-8000-000000000004");

class SessionAndReviewFilesTest : public ::testing::Test {
protected:
    TemporaryDataHomeFixture home;
    InMemorySecretStoreFixture keychain;
    // One clock is shared by Diagnostics and the store; tests move it with set() to place the
    // cutoff.
    std::shared_ptr<Platform::ManualClock> clock = std::make_shared<Platform::ManualClock>(utc(2026, 6, 15, 12));
    std::shared_ptr<DiagnosticLogStore> events = std::make_shared<DiagnosticLogStore>(home.root() / "events");
    // Paths the store's remove hook refuses, to stand for files that cannot be deleted.
    std::set<fs::path> stuck;
    // Only a starting value: SetUp replaces it through useZone before any test body runs.
    SecureSessionStore secureStore { keychain.shared() };

    void SetUp() override
    {
        useZone("Europe/Berlin");
        // Sends diagnostic events to `events` on the test clock, so eventLog() can search for
        // codes such as session_purge_failed.
        Diagnostics::setServices(Diagnostics::Services { events, clock, [] { return Diagnostics::BundleVersion {}; },
            [] {
                return Diagnostics::OperatingSystemVersion { "Debian", "6.1" };
            } });
    }

    // Clears the global services so they do not outlive this fixture's log store and clock.
    void TearDown() override { Diagnostics::setServices(std::nullopt); }

    // The store under test, on the test's clock in `zone`.
    void useZone(const std::string& zone)
    {
        // Throws operation_not_permitted for stuck paths and otherwise removes the file, so a
        // purge failure can be forced per file.
        const auto remove = [this](const fs::path& path) {
            if (stuck.contains(path)) {
                throw fs::filesystem_error("remove", path, std::make_error_code(std::errc::operation_not_permitted));
            }
            fs::remove(path);
        };
        // Assigning replaces the whole store, so a test that calls this again, as the Shanghai
        // test does, changes the zone for every later call.
        secureStore = SecureSessionStore(keychain.shared(), SecureSessionStore::LocalTime { clock, zone, remove });
    }

    fs::path folder() const { return home.dataHome() / "Corvale-Production"; }
    // Expected file name: the id's string form plus the extension, in the Corvale-Production
    // folder under the data home.
    fs::path sessionFile(const Uuid& id) const { return folder() / (id.uuidString() + ".cvenc"); }
    fs::path reviewFile(const Uuid& id) const { return folder() / (id.uuidString() + ".cvreview"); }

    // Writes a checkpoint without running the purge.
    void store(const PersistedWorkdaySession& s)
    {
        // Goes straight to writeSealed, skipping the purge that save() runs.
        secureStore.writeSealed(SecureSessionStore::fileName(s.id(), "cvenc"), s.toJson());
    }

    void damage(const fs::path& path)
    {
        fs::create_directories(path.parent_path());
        // Plain text in place of sealed data, so the store cannot open the file.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << "not a sealed file at all, just text";
    }

    std::set<std::string> namesInFolder() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    QString eventLog() { return events->report(clock->now()); }
};

} // namespace

TEST_F(SessionAndReviewFilesTest, SavingPurgesSessionsFinishedBeforeSevenCalendarDaysAgo)
{
    const Date now = clock->now();
    store(session(idA, now - days(9), now - days(8)));
    store(session(idB, now - days(7), now - days(6)));
    // save() purges: A finished eight days ago, before the cutoff of seven local days back from
    // 14:00 on 15 June, while B finished six days ago and stays.
    secureStore.save(session(idC, now - hours(2), now));

    EXPECT_FALSE(fs::exists(sessionFile(idA)));
    EXPECT_TRUE(fs::exists(sessionFile(idC)));
    // Listed newest first: C finished now, B six days ago.
    EXPECT_EQ(ids(secureStore.allSessions()), (std::vector<Uuid> { idC, idB }));
    EXPECT_EQ(secureStore.mostRecent()->id(), idC);
    EXPECT_EQ(secureStore.session(idC)->toJson(), session(idC, now - hours(2), now).toJson());
}

TEST_F(SessionAndReviewFilesTest, ASessionFinishedExactlyAtTheCutoffStays)
{
    // Mid-June in Berlin: seven calendar days are exactly 168 hours.
    clock->set(utc(2026, 6, 15, 12) + microseconds(250));
    // The cutoff is 168 hours back. A finishes exactly on it and stays, so the bound is inclusive.
    // B ends one microsecond earlier and goes, so the comparison keeps sub-second precision.
    const Date cutoff = clock->now() - days(7);
    store(session(idA, cutoff - hours(1), cutoff));
    store(session(idB, cutoff - hours(1), cutoff - microseconds(1)));

    EXPECT_EQ(ids(secureStore.allSessions()), (std::vector<Uuid> { idA }));
}

TEST_F(SessionAndReviewFilesTest, TheCutoffCountsLocalCalendarDaysAcrossDaylightSavingChanges)
{
    struct Case {
        const char* name;
        Date now;
        Date finishedAt;
        bool purged;
    };
    // Berlin moves to summer time on 29 March 2026 and back on 25 October.
    // Seven calendar days before 12:00 local time are 12:00 local time, which
    // is 167 hours back in spring and 169 hours back in autumn.
    const Case cases[] = {
        { "spring: 30 minutes before 12:00 CET", utc(2026, 4, 1, 10), utc(2026, 3, 25, 10, 30), true },
        { "spring: 12:00 CET itself", utc(2026, 4, 1, 10), utc(2026, 3, 25, 11), false },
        { "autumn: 30 minutes after 12:00 CEST", utc(2026, 10, 28, 11), utc(2026, 10, 21, 10, 30), false },
        { "autumn: a minute before 12:00 CEST", utc(2026, 10, 28, 11), utc(2026, 10, 21, 9, 59), true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Worked spring case: 10:00 UTC on 1 April is 12:00 CEST, and the cutoff is 12:00 CET on
        // 25 March, which is 11:00 UTC. A finish at 10:30 UTC is therefore purged.
        clock->set(c.now);
        store(session(idA, c.finishedAt - hours(1), c.finishedAt));
        // allSessions() runs the purge itself, so the file check on the next line sees its effect.
        EXPECT_EQ(secureStore.allSessions().empty(), c.purged);
        EXPECT_EQ(fs::exists(sessionFile(idA)), !c.purged);
        // Clears the file so the next case starts empty; when the file was already purged,
        // deleting an id without a file changes nothing.
        secureStore.deleteSession(idA);
    }
}

TEST_F(SessionAndReviewFilesTest, AnExpiredFileThatCannotBeRemovedNeitherFailsTheSaveNorStopsThePurge)
{
    const Date now = clock->now();
    // Each file stuck in turn, so the purge must go on past it whichever
    // order the folder lists them in.
    for (const auto& [stuckID, freeID] : { std::pair { idA, idB }, std::pair { idB, idA } }) {
        SCOPED_TRACE(stuckID.uuidString());
        store(session(idA, now - days(20), now - days(19)));
        store(session(idB, now - days(12), now - days(11)));
        // The remove hook now throws for this file only.
        stuck = { sessionFile(stuckID) };

        // The save must succeed despite the throw, write C, remove the other expired file, and log
        // session_purge_failed.
        secureStore.save(session(idC, now - hours(1), now));

        EXPECT_TRUE(fs::exists(sessionFile(idC)));
        EXPECT_TRUE(fs::exists(sessionFile(stuckID)));
        EXPECT_FALSE(fs::exists(sessionFile(freeID)));
        EXPECT_TRUE(eventLog().contains("session_purge_failed"));
        // Reads that purge go on working while the file stays stuck.
        EXPECT_EQ(secureStore.mostRecent()->id(), idC);
        EXPECT_TRUE(secureStore.session(idC));
        // Empty because C is completed and the stuck file holds a completed session too.
        EXPECT_FALSE(secureStore.mostRecentRecoverable());

        stuck.clear();
        // Removes the stuck file directly so the next iteration starts from the same two planted
        // files.
        fs::remove(sessionFile(stuckID));
    }
}

TEST_F(SessionAndReviewFilesTest, MostRecentRecoverableSkipsNewerCompletedSessions)
{
    const Date now = clock->now();
    store(session(idA, now - hours(9), now - hours(8), PersistedSessionStage::capturing));
    store(session(idB, now - hours(5), now - hours(4), PersistedSessionStage::selectingTurns));
    store(session(idC, now - hours(2), now - hours(1), PersistedSessionStage::completed));
    // B is the newest session not yet completed; C is newer but completed.
    EXPECT_EQ(secureStore.mostRecentRecoverable()->id(), idB);
    EXPECT_EQ(secureStore.mostRecent()->id(), idC);

    secureStore.deleteSession(idB);
    EXPECT_EQ(secureStore.mostRecentRecoverable()->id(), idA);
    // The session overload deletes by id: this session shares only A's id, not its dates.
    secureStore.deleteSession(session(idA, now, now));
    EXPECT_FALSE(secureStore.mostRecentRecoverable());
}

TEST_F(SessionAndReviewFilesTest, DamagedFilesAreSkippedByListsAndLeftInPlaceButFailSingleReads)
{
    const Date now = clock->now();
    store(session(idA, now - hours(3), now - hours(2)));
    damage(sessionFile(idB));
    damage(reviewFile(idC));
    // The archive arguments are review time, then workday start, as in the Shanghai test.
    secureStore.saveReview(archive(idD, now, now - hours(3)));

    // The damaged B file is skipped rather than failing the list.
    EXPECT_EQ(ids(secureStore.allSessions()), (std::vector<Uuid> { idA }));
    EXPECT_EQ(secureStore.mostRecent()->id(), idA);
    secureStore.save(session(idA, now - hours(3), now));
    EXPECT_EQ(ids(secureStore.allReviews()), (std::vector<Uuid> { idD }));
    // Deletes A and D, whose dates fall today, but has no date for the damaged files and leaves
    // them.
    secureStore.deleteToday();

    EXPECT_TRUE(fs::exists(sessionFile(idB)));
    EXPECT_TRUE(fs::exists(reviewFile(idC)));
    // A read by id fails loudly instead of returning empty.
    EXPECT_ANY_THROW(secureStore.session(idB));
    EXPECT_ANY_THROW(secureStore.review(idC));
}

TEST_F(SessionAndReviewFilesTest, DeletingAnIdWithoutAFileChangesNothing)
{
    const Date now = clock->now();
    store(session(idA, now - hours(1), now));
    secureStore.saveReview(archive(idB, now, now));
    // Snapshot of file names, to show the deletes below leave the folder as it was.
    const auto before = namesInFolder();

    secureStore.deleteSession(idC);
    secureStore.deleteReview(idC);
    secureStore.deleteReview(idA); // a session id is not a review file
    EXPECT_EQ(namesInFolder(), before);

    secureStore.deleteReview(idB);
    // After the delete, the read returns empty rather than throwing.
    EXPECT_FALSE(secureStore.review(idB));
    EXPECT_TRUE(secureStore.session(idA));
}

TEST_F(SessionAndReviewFilesTest, DeleteTodayMatchesSessionsByStartAndReviewsByWorkdayStartInTheLocalZone)
{
    // 01:00 on 10 May in Shanghai, still 9 May in UTC.
    useZone("Asia/Shanghai");
    // 17:00 UTC is 01:00 on 10 May in Shanghai, so "today" there starts at 16:00 UTC on 9 May.
    clock->set(utc(2026, 5, 9, 17));
    const Date todayLocal = utc(2026, 5, 9, 16, 30); // 00:30 local, 10 May
    const Date yesterdayLocal = utc(2026, 5, 9, 15, 30); // 23:30 local, 9 May
    const Uuid todayReview = uuid("EEEEEEEE-0000-4000-8000-000000000005");
    const Uuid lateReview = uuid("FFFFFFFF-0000-4000-8000-000000000006");
    const Uuid expired = uuid("12345678-0000-4000-8000-000000000007");
    // Started at 00:30 local today, so deleteToday removes it. B started at 23:30 local, the day
    // before, and stays although both fall on 9 May in UTC.
    store(session(idA, todayLocal, clock->now()));
    store(session(idB, yesterdayLocal, clock->now()));
    store(session(expired, clock->now() - days(30), clock->now() - days(30)));
    secureStore.saveReview(archive(todayReview, clock->now(), todayLocal));
    // Reviewed today, but for a workday that started yesterday.
    secureStore.saveReview(archive(lateReview, clock->now(), yesterdayLocal));
    // Damaged and undated, so deleteToday must pass over it.
    damage(sessionFile(idC));

    secureStore.deleteToday();

    EXPECT_FALSE(fs::exists(sessionFile(idA)));
    EXPECT_TRUE(fs::exists(sessionFile(idB)));
    EXPECT_FALSE(fs::exists(reviewFile(todayReview)));
    EXPECT_TRUE(fs::exists(reviewFile(lateReview)));
    EXPECT_TRUE(fs::exists(sessionFile(idC)));
    EXPECT_TRUE(fs::exists(sessionFile(expired))); // no purge here
}

TEST_F(SessionAndReviewFilesTest, ReviewsAreSavedReplacedAndListedNewestFirst)
{
    const Date now = clock->now();
    secureStore.saveReview(archive(idA, now - days(40), now - days(40)));
    secureStore.saveReview(archive(idB, now, now - hours(1), { issue(idD) }));
    secureStore.saveReview(archive(idC, now - hours(5), now - hours(6)));
    // B, C, A is descending in both review time and workday start.
    EXPECT_EQ(ids(secureStore.allReviews()), (std::vector<Uuid> { idB, idC, idA }));
    EXPECT_TRUE(fs::exists(reviewFile(idA))); // reviews are never purged by age
    // An unknown id gives an empty result, not an error.
    EXPECT_FALSE(secureStore.review(uuid("00000000-0000-4000-8000-0000000000FF")));

    auto changed = *secureStore.review(idB);
    changed.setDismissedIssueIDs({ idD });
    changed.setNextFocusType(IssueType::grammar);
    // Same id, so this replaces B's file; the count of three below confirms no second file.
    secureStore.saveReview(changed);
    const auto reread = secureStore.review(idB);
    EXPECT_EQ(reread->toJson(), changed.toJson());
    // The only issue, D, is now dismissed, so none remain visible.
    EXPECT_TRUE(reread->visibleIssues().empty());
    EXPECT_EQ(secureStore.allReviews().size(), 3u);
}

TEST_F(SessionAndReviewFilesTest, ASealedFileCopiedOverAnotherCountsAsDamagedUntilItsNameIsDeleted)
{
    using Platform::crypto::CryptoError;
    const Date now = clock->now();
    const struct {
        const char* kind;
        std::function<void(const Uuid&)> write;
        std::function<fs::path(const Uuid&)> file;
        std::function<std::vector<Uuid>()> listed;
        std::function<std::optional<Uuid>(const Uuid&)> read;
        std::function<void(const Uuid&)> remove;
    } kinds[] = {
        { "sessions", [&](const Uuid& id) { store(session(id, now - hours(1), now)); },
            [&](const Uuid& id) { return sessionFile(id); }, [&] { return ids(secureStore.allSessions()); },
            [&](const Uuid& id) { return idOf(secureStore.session(id)); },
            [&](const Uuid& id) { secureStore.deleteSession(id); } },
        { "reviews", [&](const Uuid& id) { secureStore.saveReview(archive(id, now, now - hours(1))); },
            [&](const Uuid& id) { return reviewFile(id); }, [&] { return ids(secureStore.allReviews()); },
            [&](const Uuid& id) { return idOf(secureStore.review(id)); },
            [&](const Uuid& id) { secureStore.deleteReview(id); } },
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        k.write(idA);
        k.write(idB);
        // Same key, so the copy opens; only its name says it is A's.
        fs::copy_file(k.file(idB), k.file(idA), fs::copy_options::overwrite_existing);

        // The listing skips A's file, whose contents are B's record, so only B shows.
        EXPECT_EQ(k.listed(), (std::vector<Uuid> { idB }));
        EXPECT_EQ(k.read(idB), idB);
        try {
            // Reading by A's name must raise a CryptoError of kind authenticationFailure; the
            // catch lets the loop go on to the next kind.
            k.read(idA);
            ADD_FAILURE() << "the copy was read as A's record";
        } catch (const CryptoError& error) {
            EXPECT_EQ(error.kind(), CryptoError::Kind::authenticationFailure);
        }

        // Like any damaged file, the copy outlives a listing that removes
        // what it shows, and goes with its own name.
        secureStore.deleteToday();
        EXPECT_FALSE(fs::exists(k.file(idB)));
        EXPECT_TRUE(fs::exists(k.file(idA)));
        // Deleting by A's own name removes the copy.
        k.remove(idA);
        EXPECT_FALSE(fs::exists(k.file(idA)));
    }
}

TEST_F(SessionAndReviewFilesTest, ARecordIsListedOnlyUnderTheCanonicalNameOfItsId)
{
    const Date now = clock->now();
    secureStore.saveReview(archive(idA, now, now));
    store(session(idA, now - hours(1), now));
    // idA's string in lower case: same id, but not the name the store writes.
    const std::string lower = "aaaaaaaa-0000-4000-8000-000000000001";
    for (const std::string& name :
        { lower + ".cvreview", std::string("review.cvreview"), lower + ".cvenc", std::string(".cvenc") }) {
        const bool isReview = name.ends_with(".cvreview");
        // Copies under names that are not canonical: a lower-case stem, a stem that is not an id,
        // and an empty stem.
        fs::copy_file(isReview ? reviewFile(idA) : sessionFile(idA), folder() / name);
    }

    // Only the canonically named files count, so each kind lists A once.
    EXPECT_EQ(ids(secureStore.allReviews()), (std::vector<Uuid> { idA }));
    EXPECT_EQ(ids(secureStore.allSessions()), (std::vector<Uuid> { idA }));
}
