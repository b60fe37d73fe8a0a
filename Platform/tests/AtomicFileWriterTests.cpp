/*
 * These tests check that AtomicFileWriter::write and AtomicFileBatch::commit replace files in
 * scratch folders. Each test checks the new content, the final permissions, the stat record
 * returned and what is left behind when a rename or a write fails. The last test installs a
 * FileCallSeam while a batch commits and records every flush and rename under one root. From that
 * record it checks that all staged contents reach the disk before any rename and that each folder
 * is flushed once after the renames. contentOf and entriesIn read the results straight from the
 * file system.
 */
#include "Platform/AtomicFileWriter.h"

#include "Platform/AtomicFileBatch.h"
#include "Platform/testing/ScratchDirectory.h"
#include "Platform/testing/UmaskScope.h"
#include "Platform/testing/seams/FileCallSeam.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Platform::testing::FileCallSeam;
using Call = FileCallSeam::Call;
using testing::UnorderedElementsAreArray;

// The span points into the string's own buffer and copies nothing, so it is valid only while
// `text` lives; a temporary such as bytes("new") lasts to the end of the call that uses it.
std::span<const std::uint8_t> bytes(const std::string& text)
{
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

std::string contentOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

std::size_t entriesIn(const fs::path& folder)
{
    // Every entry counts, including the destination itself, so a temporary file left behind raises
    // the count above what a test expects.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(AtomicFileWriter, ReplacesTheFileWithExactlyTheRequestedPermissions)
{
    const ScratchDirectory folder;
    const fs::path file = folder / "record";
    std::ofstream(file) << "old";

    // Under umask 0277, a file created with mode 0600 would get only 0400. Expecting 0600 shows
    // the writer's final mode does not depend on the process umask.
    const UmaskScope strictMask(0277);
    const struct stat written = Platform::AtomicFileWriter::write(file, bytes("new"), 0600);

    EXPECT_EQ(contentOf(file), "new");
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    struct stat now { };
    ASSERT_EQ(::stat(file.c_str(), &now), 0);
    // The inode matches only if `written` describes the file that ended up at the destination, not
    // the file it replaced.
    EXPECT_EQ(now.st_ino, written.st_ino) << "the status returned is the file's own";
    // Only the destination remains, so the staged temporary was renamed into place and not copied.
    EXPECT_EQ(entriesIn(folder.path()), 1u);
}

mode_t permissionsOf(const fs::path& file)
{
    struct stat status { };
    EXPECT_EQ(::stat(file.c_str(), &status), 0) << file;
    // The 07777 mask keeps the permission bits and the setuid, setgid and sticky bits, and drops
    // the file-type bits of st_mode.
    return status.st_mode & 07777;
}

// What the application writes is the user's data: by default only its owner
// may read it, whatever umask the desktop session gave the process.
TEST(AtomicFileWriter, ByDefaultANewOrReplacedFileIsTheOwnersAloneWhateverTheUmask)
{
    using Write = std::function<void(const fs::path&)>;
    // Both writers run through the same cases, so the default mode is checked for single writes
    // and for batches alike.
    const std::vector<std::pair<std::string, Write>> writers {
        { "AtomicFileWriter", [](const fs::path& file) { Platform::AtomicFileWriter::write(file, bytes("new")); } },
        { "AtomicFileBatch",
            [](const fs::path& file) {
                Platform::AtomicFileBatch batch;
                batch.add(file, Platform::bytesFromString("new"));
                batch.commit();
            } },
    };
    // Two masks, two starting states and two writers give eight runs. Umask 022 and umask 0 would
    // each leave group or other bits set if the mode were left to the mask.
    for (const mode_t mask : { mode_t { 022 }, mode_t { 0 } }) {
        for (const bool replacesOne0644 : { false, true }) {
            for (const auto& [writer, write] : writers) {
                SCOPED_TRACE(testing::Message() << writer << " under umask " << std::showbase << std::oct << mask
                                                << (replacesOne0644 ? ", replacing a 0644 file" : ", new file"));
                const ScratchDirectory folder;
                const fs::path file = folder / "record";
                if (replacesOne0644) {
                    std::ofstream(file) << "old";
                    // Starting from a 0644 file checks that the old file's mode is not carried
                    // over to its replacement.
                    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
                }
                const UmaskScope umask(mask);
                write(file);
                EXPECT_EQ(contentOf(file), "new");
                const mode_t permissions = permissionsOf(file);
                EXPECT_EQ(permissions, 0600u) << std::showbase << std::oct << permissions;
            }
        }
    }
}

TEST(AtomicFileWriter, AFailedReplacementKeepsTheOldEntryAndLeavesNoTemporaryFile)
{
    const ScratchDirectory folder;
    // A folder cannot be replaced by a file: the rename fails.
    const fs::path destination = folder / "taken";
    // A non-empty folder at the destination makes the rename fail. The file inside it shows
    // afterwards that the folder was left untouched.
    fs::create_directories(destination / "inside");

    EXPECT_THROW(Platform::AtomicFileWriter::write(destination, bytes("new")), fs::filesystem_error);
    EXPECT_TRUE(fs::is_directory(destination / "inside"));
    // The single remaining entry is the folder, so the temporary written before the failed rename
    // was removed.
    EXPECT_EQ(entriesIn(folder.path()), 1u);
}

// Three files "a", "b" and "c" holding "old a" and so on, batched to hold
// "new a" and so on.
struct ThreeFiles {
    ScratchDirectory folder;
    Platform::AtomicFileBatch batch;

    // Each file is created with "old <name>" and queued with "new <name>" in the order a, b, c.
    // Nothing is committed here, so each test can change the folder first.
    ThreeFiles()
    {
        for (const char* name : { "a", "b", "c" }) {
            std::ofstream(folder / name) << "old " << name;
            batch.add(folder / name, Platform::bytesFromString(std::string("new ") + name));
        }
    }
};

TEST(AtomicFileBatch, ReplacesEveryFileAndLeavesNoTemporaryFile)
{
    ThreeFiles files;
    // commit returns one stat record per added file, in the order the files were added.
    const std::vector<struct stat> statuses = files.batch.commit();

    ASSERT_EQ(statuses.size(), 3u);
    for (const char* name : { "a", "b", "c" }) {
        EXPECT_EQ(contentOf(files.folder / name), std::string("new ") + name);
    }
    struct stat now { };
    ASSERT_EQ(::stat((files.folder / "b").c_str(), &now), 0);
    // Index 1 is "b" because the records follow the order of add, not the order of the names.
    EXPECT_EQ(now.st_ino, statuses[1].st_ino) << "the statuses are the new files', in order";
    EXPECT_EQ(entriesIn(files.folder.path()), 3u);
    // A successful commit leaves the batch empty, so the same batch can be reused.
    EXPECT_TRUE(files.batch.empty());
}

TEST(AtomicFileBatch, AFailedRenameKeepsTheFilesBeforeItReplacedAndTheOthersOld)
{
    ThreeFiles files;
    // A folder where "b" is to go: its rename fails.
    fs::remove(files.folder / "b");
    // Renames run in add order. "a" is replaced before the rename to "b" fails, and "c" is never
    // reached.
    fs::create_directories(files.folder / "b" / "inside");

    EXPECT_THROW(files.batch.commit(), fs::filesystem_error);
    EXPECT_EQ(contentOf(files.folder / "a"), "new a");
    EXPECT_TRUE(fs::is_directory(files.folder / "b" / "inside"));
    EXPECT_EQ(contentOf(files.folder / "c"), "old c");
    // Three entries means the staged temporaries for "b" and "c" were removed after the failure.
    EXPECT_EQ(entriesIn(files.folder.path()), 3u);
}

TEST(AtomicFileBatch, AFileThatCannotBeWrittenLeavesEveryFileOld)
{
    ThreeFiles files;
    // The missing folder makes staging "d" fail. Because every content is staged before any
    // rename, "a", "b" and "c" keep their old text.
    files.batch.add(files.folder / "missing" / "d", Platform::bytesFromString("new d"));

    EXPECT_THROW(files.batch.commit(), fs::filesystem_error);
    for (const char* name : { "a", "b", "c" }) {
        EXPECT_EQ(contentOf(files.folder / name), std::string("old ") + name);
    }
    EXPECT_EQ(entriesIn(files.folder.path()), 3u);
}

// Writes the batch and returns the flushes and renames it made inside `root`.
std::vector<Call> callsCommitting(Platform::AtomicFileBatch& batch, const fs::path& root)
{
    // The trailing slash stops a sibling path that merely shares the prefix, such as
    // "<root>-other", from counting as inside the root.
    const std::string inside = root.string() + "/";
    std::vector<Call> calls;
    {
        // The seam is active only inside this block, so only the calls made by commit are
        // recorded.
        const FileCallSeam seam([&](const Call& call) {
            // Calls outside the root are dropped, so flushes or renames elsewhere in the process
            // do not upset the counts.
            if (call.path == root || call.path.string().starts_with(inside)) {
                calls.push_back(call);
            }
            return 0;
        });
        batch.commit();
    }
    return calls;
}

// A crash at any moment must find each destination whole, old or new: a
// content reaches the disk before the rename that puts it in place (else the
// rename could land first, over an empty file), the renames follow the order
// the caller chose, and only the flush of each folder after them makes them
// last; one flush per folder is all they need.
TEST(AtomicFileBatch, FlushesEveryContentBeforeAnyRenameAndEachFolderOnceAfterThem)
{
    struct Case {
        const char* name;
        std::vector<std::string> destinations;
    };
    const std::vector<Case> cases {
        { "one folder", { "a", "b", "c" } },
        { "two folders", { "a", "sub/b", "c", "sub/d" } },
    };
    for (const Case& batchCase : cases) {
        SCOPED_TRACE(batchCase.name);
        const ScratchDirectory scratch;
        // The expected paths are built from the resolved folder, so they compare equal with the
        // paths the seam records even when the scratch path runs through a symbolic link.
        const fs::path root = fs::canonical(scratch.path());
        fs::create_directories(root / "sub");
        Platform::AtomicFileBatch batch;
        std::vector<fs::path> destinations;
        // The set removes duplicate folders. In "two folders", the root and "sub" each appear
        // twice but count once.
        std::set<fs::path> folders;
        for (const std::string& name : batchCase.destinations) {
            destinations.push_back(root / name);
            folders.insert(destinations.back().parent_path());
            batch.add(destinations.back(), Platform::bytesFromString(name));
        }

        const std::vector<Call> calls = callsCommitting(batch, root);

        const std::size_t count = destinations.size();
        // In "two folders", four destinations give 4 content flushes, 4 renames and 2 folder
        // flushes, 10 calls in all.
        ASSERT_EQ(calls.size(), 2 * count + folders.size()) << testing::PrintToString(calls);
        std::vector<fs::path> flushedFirst;
        std::vector<fs::path> renamedFrom;
        std::vector<fs::path> renamedTo;
        std::vector<fs::path> flushedLast;
        for (std::size_t index = 0; index < calls.size(); ++index) {
            const Call& call = calls[index];
            // The expected layout is flushes at indices [0, count), renames at [count, 2*count)
            // and folder flushes for the rest.
            const bool renaming = index >= count && index < 2 * count;
            EXPECT_EQ(call.kind, renaming ? Call::Kind::rename : Call::Kind::flush) << "call " << index << ": " << call;
            if (renaming) {
                renamedFrom.push_back(call.path);
                renamedTo.push_back(call.newPath);
            } else {
                (index < count ? flushedFirst : flushedLast).push_back(call.path);
            }
        }
        // The order of the content flushes is not prescribed, but they must be exactly the files
        // the renames then move.
        EXPECT_THAT(flushedFirst, UnorderedElementsAreArray(renamedFrom)) << "every staged content, before any rename";
        // The rename targets must follow the order in which the destinations were added.
        EXPECT_EQ(renamedTo, destinations);
        EXPECT_THAT(flushedLast, UnorderedElementsAreArray(folders));
    }
}

} // namespace
