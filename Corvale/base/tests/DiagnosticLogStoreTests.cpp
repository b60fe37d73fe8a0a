/*
 * Tests the diagnostic event log store against a temporary folder: which event codes it accepts,
 * how it stamps and writes lines, rotation at the size limit, day-by-day pruning of lines older
 * than seven days, the report, clearing, and how it behaves when the file system fails or threads
 * race. The fixture builds one store per test in a nested folder. Its write() appends and then
 * flushes, so each check sees what the writer did, while tests that call append() alone exercise
 * the queue itself.
 */
#include "Corvale/base/DiagnosticLogStore.h"
#include "Corvale/base/tests/UtcTime.h"
#include "Platform/ReadWholeFile.h"
#include "Platform/testing/HangGuard.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace Corvale;
using namespace std::chrono;
namespace fs = std::filesystem;

using Corvale::testing::utc;
using Platform::readWholeFile;

namespace {

// Truncates the file and writes raw bytes, so a test can plant log contents the store never wrote,
// invalid UTF-8 included.
void writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Keeps the permission bits, including setuid, setgid and sticky, and drops the file type bits, so
// results compare directly with octal modes such as 0700.
mode_t permissions(const fs::path& path)
{
    struct stat status { };
    ::stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// Builds a line the way the store writes one: timestamp, one space, the code and a line feed.
// "2024-03-10T12:00:00Z a\n" is 23 bytes.
std::string line(DiagnosticLogStore::Date at, const std::string& code)
{
    return DiagnosticLogStore::timestamp(at).toStdString() + " " + code + "\n";
}

// Event lines stamped `at` whose bytes add up to exactly `bytes` (at least 23).
std::string fillerLines(std::size_t bytes, DiagnosticLogStore::Date at)
{
    constexpr std::size_t shortest = 23; // timestamp, space, one letter, line feed
    constexpr std::size_t longest = 118; // ... with a 96-character code
    std::string text;
    // The timestamp, space and line feed take 22 bytes, so a code of length - 22 letters makes a
    // line of exactly `length` bytes.
    auto add = [&](std::size_t length) { text += line(at, std::string(length - shortest + 1, 'f')); };
    // Takes 118-byte lines while a line of at least 23 bytes would still be left. A remainder of
    // 119 to 140 bytes fits neither in one line nor after a 118-byte one, so a 23-byte line is
    // split off first. For example, 130 becomes 23 + 107, and 200 becomes 118 + 82.
    while (bytes >= longest + shortest) {
        add(longest);
        bytes -= longest;
    }
    if (bytes > longest) {
        add(shortest);
        bytes -= shortest;
    }
    add(bytes);
    return text;
}

// The fixed opening of every report. The expectations below put the events after an empty line,
// with no final line feed.
const std::string header = "Corvale diagnostic report\n"
                           "Last 7 days; event codes, counts and random review task IDs only.\n"
                           "No audio, transcripts, email, account IDs, keys, request bodies or raw errors.\n";

class DiagnosticLogStoreTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    // Nested, so the first append has to make the intermediate folders too.
    fs::path directory = fs::path(root.path().toStdString()) / "Corvale-Production" / "Diagnostics";
    fs::path current = directory / "events.log";
    fs::path previous = directory / "events.previous.log";
    // Declared after root, so the temporary folder exists when the store is built.
    DiagnosticLogStore store { directory };
    // Noon UTC: adding 11 hours stays on the same day, and adding 12 reaches midnight of the next.
    DiagnosticLogStore::Date today = utc(2024, 3, 10, 12);

    void makeDirectory() { fs::create_directories(directory); }

    // Appends and waits until the writer has written it.
    void write(const QString& code, DiagnosticLogStore::Date at)
    {
        store.append(code, at);
        store.flush();
    }
};

// Makes the modes the store sets visible: with a zero umask, anything left to
// the defaults would come out group- and world-readable.
class ZeroUmask {
public:
    // umask returns the previous mask; it is kept here and restored by the destructor so later
    // tests run with the process's usual mask.
    ZeroUmask()
        : saved(::umask(0))
    {
    }
    ~ZeroUmask() { ::umask(saved); }

private:
    mode_t saved;
};

} // namespace

// As the cases show, a code is 1 to 96 ASCII characters. It starts with a lower-case letter and
// goes on with lower-case letters, digits or underscores.
TEST(DiagnosticEventCode, AcceptsOnlyShortLowerCaseWords)
{
    const struct {
        QString code;
        bool valid;
    } cases[] = {
        { "a", true },
        { "capture_started", true },
        { "review_task_0123456789abcdef0123456789abcdef_succeeded", true },
        { QString(96, QLatin1Char('a')), true },
        { QString(97, QLatin1Char('a')), false },
        { "", false },
        { "Capture_started", false },
        { "9lives", false },
        { "a-b", false },
        { "_a", false },
        { "a b", false },
        { "abc\n", false },
        { "caf\u00e9", false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DiagnosticLogStore::isValidEventCode(c.code), c.valid) << c.code.toStdString();
    }
}

TEST(DiagnosticEventCode, TimestampIsUtcWithWholeSeconds)
{
    // Fractions of a second are cut off, not rounded: 999 ms past 08:05:09 still reads :09.
    EXPECT_EQ(DiagnosticLogStore::timestamp(utc(2024, 3, 10, 8, 5, 9) + milliseconds(999)), "2024-03-10T08:05:09Z");
    EXPECT_EQ(DiagnosticLogStore::timestamp(utc(1999, 12, 31, 23, 59, 59)), "1999-12-31T23:59:59Z");
}

TEST_F(DiagnosticLogStoreTest, WritesOneLinePerEventWithPrivateModes)
{
    ZeroUmask umask;
    // The 750 ms are cut off, so this line is stamped 12:00:00.
    write("capture_started", today + milliseconds(750));
    write("a", today + seconds(1));

    EXPECT_EQ(readWholeFile(current), "2024-03-10T12:00:00Z capture_started\n2024-03-10T12:00:01Z a\n");
    EXPECT_EQ(permissions(directory), 0700u);
    // The intermediate folder is created with the same private mode, not only the innermost one.
    EXPECT_EQ(permissions(directory.parent_path()), 0700u);
    EXPECT_EQ(permissions(current), 0600u);
}

TEST_F(DiagnosticLogStoreTest, InvalidCodesTouchNoFile)
{
    for (const QString& code :
        { QString("Capture_started"), QString("9lives"), QString("a-b"), QString(), QString(97, QLatin1Char('a')) }) {
        write(code, today);
    }
    // A rejected code is refused before anything is created, so not even the folder exists.
    EXPECT_FALSE(fs::exists(directory));
}

TEST_F(DiagnosticLogStoreTest, LineReachingExactlyTheLimitStaysThenTheNextRotates)
{
    ZeroUmask umask;
    makeDirectory();
    // The next line is 37 bytes and the filler 131035, so the append lands exactly on 131072. That
    // is allowed, and no rotation happens yet.
    const std::string next = line(today, "capture_started");
    const std::string filled = fillerLines(DiagnosticLogStore::maximumFileBytes - next.size(), today);
    writeFile(current, filled);
    writeFile(previous, line(today, "older_rotation"));

    write("capture_started", today);
    ASSERT_EQ(fs::file_size(current), 131072u);
    EXPECT_EQ(readWholeFile(previous), line(today, "older_rotation"));

    // Rotation replaces the previous file with the full current one, dropping "older_rotation",
    // and the new event starts a fresh current file.
    write("capture_stopped", today);
    EXPECT_EQ(readWholeFile(previous), filled + next);
    EXPECT_EQ(readWholeFile(current), line(today, "capture_stopped"));
    EXPECT_EQ(permissions(current), 0600u);
}

TEST_F(DiagnosticLogStoreTest, FirstEventOfADayPrunesBothFilesAtTheCutoff)
{
    ZeroUmask umask;
    makeDirectory();
    // The cutoff is 2024-03-03T12:00:00Z. Lines strictly older are removed from both files; a line
    // stamped exactly at the cutoff stays.
    const auto cutoff = today - days(7);
    writeFile(previous, line(today - days(8), "old_previous") + line(cutoff, "at_cutoff"));
    writeFile(current, line(cutoff - seconds(1), "just_too_old") + line(today - days(1), "yesterday"));

    write("new_day", today);

    EXPECT_EQ(readWholeFile(previous), line(cutoff, "at_cutoff"));
    EXPECT_EQ(readWholeFile(current), line(today - days(1), "yesterday") + line(today, "new_day"));
    EXPECT_EQ(permissions(previous), 0600u);
    EXPECT_EQ(permissions(current), 0600u);
    // The rewrite goes through a temporary file that must not be left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 2);
}

TEST_F(DiagnosticLogStoreTest, FileWithOnlyExpiredLinesIsRemoved)
{
    makeDirectory();
    writeFile(previous, line(today - days(9), "old") + line(today - days(8), "older_too"));

    // Pruning deletes a file left with no lines instead of keeping it empty.
    write("new_day", today);

    EXPECT_FALSE(fs::exists(previous));
    EXPECT_EQ(readWholeFile(current), line(today, "new_day"));
}

TEST_F(DiagnosticLogStoreTest, PrunesOncePerDayNumber)
{
    // The first write marks today as pruned, so the expired file planted after it survives the
    // rest of the same day.
    write("first", today);
    const std::string expired = line(today - days(8), "expired");
    writeFile(previous, expired);

    write("same_day", today + hours(11));
    EXPECT_EQ(readWholeFile(previous), expired);

    write("next_day", today + hours(12)); // 00:00 UTC the day after
    EXPECT_FALSE(fs::exists(previous));
}

TEST_F(DiagnosticLogStoreTest, UnreadableFileIsSkippedByPruningAndReport)
{
    makeDirectory();
    const std::string invalidUtf8 = line(today - days(9), "old") + "\xff\xfe\n";
    writeFile(previous, invalidUtf8);

    // Pruning leaves a file that is not valid UTF-8 untouched, even with a nine-day-old line in
    // it, and the report leaves it out.
    write("new_day", today);

    EXPECT_EQ(readWholeFile(previous), invalidUtf8);
    EXPECT_EQ(store.report(today).toStdString(), header + "\n2024-03-10T12:00:00Z new_day");
}

TEST_F(DiagnosticLogStoreTest, ReportWithoutFilesIsTheHeaderAlone)
{
    // With no files, the report is the header alone, and reading it creates no folder.
    EXPECT_EQ(store.report(today).toStdString(), header);
    EXPECT_FALSE(fs::exists(directory));
}

TEST_F(DiagnosticLogStoreTest, ReportListsRecentLinesOldestFileFirstUnchanged)
{
    makeDirectory();
    const auto cutoff = today - days(7);
    // Blank and whitespace-only lines are dropped, repeated events are kept, and the previous
    // file's lines come first.
    writeFile(previous, line(cutoff - seconds(1), "too_old") + line(cutoff, "at_cutoff") + "\n");
    writeFile(current, line(today, "repeated") + line(today, "repeated") + "   \n");

    EXPECT_EQ(store.report(today).toStdString(),
        header + "\n2024-03-03T12:00:00Z at_cutoff\n2024-03-10T12:00:00Z repeated\n2024-03-10T12:00:00Z repeated");
    // Reading never prunes.
    EXPECT_NE(readWholeFile(previous).find("too_old"), std::string::npos);
}

TEST_F(DiagnosticLogStoreTest, ClearRemovesBothFilesAndForgetsThePruningDay)
{
    write("first", today);
    write("rotated_away", today);
    // Moves the log aside so that both files exist before the clear.
    fs::rename(current, previous);
    write("second", today);

    store.clear();
    EXPECT_FALSE(fs::exists(current));
    EXPECT_FALSE(fs::exists(previous));
    store.clear(); // nothing left to remove is no error

    // The clear forgot the pruning day, so the first event after it prunes again on the same day.
    writeFile(previous, line(today - days(8), "expired"));
    write("after_clear", today);
    EXPECT_FALSE(fs::exists(previous));
    EXPECT_EQ(readWholeFile(current), line(today, "after_clear"));
}

TEST_F(DiagnosticLogStoreTest, ClearThrowsTheFileSystemErrorAndKeepsTheRest)
{
    write("kept", today);
    // A non-empty folder in the previous file's place cannot be removed.
    fs::create_directories(previous / "blocker");

    // The non-empty folder makes the clear throw, and the current file is still there afterwards.
    EXPECT_THROW(store.clear(), fs::filesystem_error);
    EXPECT_EQ(readWholeFile(current), line(today, "kept"));

    // The pruning day is still known, so the same day does not prune again.
    fs::remove_all(previous);
    // Because the failed clear kept the pruning day, this expired file survives an event on the
    // same day.
    writeFile(previous, line(today - days(8), "expired"));
    write("same_day", today);
    EXPECT_TRUE(fs::exists(previous));
}

TEST_F(DiagnosticLogStoreTest, FileSystemFailuresLoseTheEventQuietly)
{
    // The directory cannot be made: a file stands in its way.
    fs::create_directories(directory.parent_path());
    // A plain file at the folder's path makes creating the folder fail. The append must swallow
    // that failure and leave the file as it was.
    writeFile(directory, "not a folder");
    EXPECT_NO_THROW(write("lost", today));
    EXPECT_EQ(readWholeFile(directory), "not a folder");
}

TEST_F(DiagnosticLogStoreTest, FailedRotationWritesNothing)
{
    makeDirectory();
    const std::string full = fillerLines(DiagnosticLogStore::maximumFileBytes, today);
    writeFile(current, full);
    // The rotation cannot move the full log onto a non-empty folder. The event is dropped, and the
    // current file is kept whole.
    fs::create_directories(previous / "blocker");

    write("lost", today);

    EXPECT_EQ(readWholeFile(current), full);
    EXPECT_TRUE(fs::is_directory(previous / "blocker"));
}

TEST_F(DiagnosticLogStoreTest, ConcurrentAppendsNeverInterleaveOrGetLost)
{
    // About 160 KB in all: one rotation, so every line is in one of the files.
    constexpr int threadCount = 8;
    constexpr int eventsPerThread = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < eventsPerThread; ++i) {
                store.append(QStringLiteral("stress_t%1_event_%2").arg(t).arg(i), today);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    store.flush();

    // 4000 lines of about 40 bytes overflow 131072 bytes once. A second rotation would drop the
    // earliest lines, and the count below would fall short.
    std::istringstream lines(readWholeFile(previous) + readWholeFile(current));
    std::set<std::string> seen;
    const std::string stamp = DiagnosticLogStore::timestamp(today).toStdString() + " ";
    for (std::string text; std::getline(lines, text);) {
        // rfind at position 0 only matches at the start, so this checks that each line begins with
        // the stamp.
        ASSERT_EQ(text.rfind(stamp, 0), 0u) << text;
        const std::string code = text.substr(stamp.size());
        ASSERT_TRUE(DiagnosticLogStore::isValidEventCode(QString::fromStdString(code))) << text;
        EXPECT_TRUE(seen.insert(code).second) << "duplicate " << code;
    }
    EXPECT_EQ(seen.size(), std::size_t { threadCount * eventsPerThread });
    EXPECT_LE(fs::file_size(current), 131072u);
}

// The GUI thread records events: an append queues its line and returns,
// whatever the disk does meanwhile. Here the day's pruning waits on a
// previous file that is a pipe nobody writes to yet.
TEST_F(DiagnosticLogStoreTest, AnAppendNeverWaitsForTheDisk)
{
    makeDirectory();
    // Opening a FIFO for reading blocks until a writer opens it, so the day's pruning stalls on
    // this previous file.
    ASSERT_EQ(::mkfifo(previous.c_str(), 0600), 0);
    // Opening the FIFO for writing and closing it again lets the stalled reader go on and see
    // end-of-file. It runs whether or not the append returned, so the writer thread is never left
    // blocked.
    const auto letTheWriterOn = [this] {
        const int pipe = ::open(previous.c_str(), O_WRONLY);
        ::close(pipe);
    };

    auto appending = std::async(std::launch::async, [this] { store.append("capture_started", today); });
    const bool returned = appending.wait_for(kHangGuard) == std::future_status::ready;
    letTheWriterOn();
    ASSERT_TRUE(returned) << "the append waited for the disk";
    store.flush();

    EXPECT_EQ(readWholeFile(current), line(today, "capture_started"));
}

// What is queued when the store goes (the application quits) is written.
TEST_F(DiagnosticLogStoreTest, EverythingQueuedIsWrittenWhenTheStoreGoes)
{
    {
        // The store goes out of scope with its events still queued; its destruction has to write
        // them all.
        DiagnosticLogStore leaving(directory);
        for (int index = 0; index < 200; ++index) {
            leaving.append(QStringLiteral("event_%1").arg(index), today);
        }
    }
    std::istringstream lines(readWholeFile(current));
    int count = 0;
    for (std::string text; std::getline(lines, text); ++count) {
        // getline strips the line feed, so the expected line is cut to the length read. The index
        // also checks that the events keep their order.
        EXPECT_EQ(text, line(today, "event_" + std::to_string(count)).substr(0, text.size()));
    }
    EXPECT_EQ(count, 200);
}

// Events recorded before a clear go with the log, even those still queued.
TEST_F(DiagnosticLogStoreTest, AClearTakesTheQueuedEventsWithTheFiles)
{
    for (int index = 0; index < 200; ++index) {
        store.append(QStringLiteral("before_%1").arg(index), today);
    }
    // No flush before the clear: the 200 queued events must go with the files rather than appear
    // afterwards.
    store.clear();
    write("after_clear", today);
    EXPECT_EQ(readWholeFile(current), line(today, "after_clear"));
}
