/*
 * Tests how AtomicFileStaging names staging files and sweeps leftovers. What a write killed
 * between staging and renaming leaves is recognised by its name and removed, but only in the given
 * folder. Other files, folders, links and sub-folders stay. ChildKilledAtRename produces real
 * leftovers from an AtomicFileBatch, and FileCallSeam makes one unlink fail to show how a sweep
 * reports errors file by file. The helpers read files and list folders without going through the
 * code under test, except stagingFilesIn, which relies on isStagingName.
 */
#include "Platform/AtomicFileStaging.h"

#include "Platform/AtomicFileBatch.h"
#include "Platform/testing/ScratchDirectory.h"
#include "Platform/testing/seams/ChildKilledAtRename.h"
#include "Platform/testing/seams/FileCallSeam.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace AtomicFileStagingTests {
namespace {

namespace fs = std::filesystem;
using Platform::AtomicFileStaging;
using Platform::testing::ChildKilledAtRename;
using Platform::testing::FileCallSeam;
using testing::ElementsAre;
using testing::UnorderedElementsAre;
using testing::UnorderedElementsAreArray;

// The whole file as bytes; empty when it cannot be opened, as for a leftover that was removed.
std::string contentOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// A sorted set, so listings compare equal whatever order the directory gives.
std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Top level only: entries in sub-folders are never listed.
std::vector<fs::path> stagingFilesIn(const fs::path& folder)
{
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (AtomicFileStaging::isStagingName(entry.path().filename().string())) {
            files.push_back(entry.path());
        }
    }
    return files;
}

TEST(AtomicFileStaging, RemovesWhatAWriteKilledBetweenStagingAndRenamingLeftAndNothingElse)
{
    const ScratchDirectory folder;
    for (const char* name : { "a", "b", "c" }) {
        std::ofstream(folder / name) << "old " << name;
    }
    std::ofstream(folder / ".notes.tmp") << "the user's";
    // Leftovers in a sub-folder are for whoever owns that folder to sweep.
    fs::create_directories(folder / "journal");
    // A staging name inside journal, one level below the swept folder; it must survive the sweep.
    const fs::path nested = AtomicFileStaging::pathBeside(folder / "journal" / "entry");
    std::ofstream(nested) << "the journal's";

    // Killed at its second rename: "a" is in place, "b" and "c" only staged.
    const auto outcome = ChildKilledAtRename::run(
        [&] {
            Platform::AtomicFileBatch batch;
            for (const char* name : { "a", "b", "c" }) {
                batch.add(folder / name, Platform::bytesFromString(std::string("new ") + name));
            }
            batch.commit();
        },
        1);

    // Any outcome other than killedAtRename means the leftovers were never made, so the test stops
    // here.
    ASSERT_EQ(outcome, ChildKilledAtRename::Outcome::killedAtRename);
    EXPECT_EQ(contentOf(folder / "a"), "new a");
    EXPECT_EQ(contentOf(folder / "b"), "old b");
    const std::vector<fs::path> leftovers = stagingFilesIn(folder.path());
    // Exactly two, because the first rename used up a's staged copy.
    ASSERT_EQ(leftovers.size(), 2u);
    // Each a whole copy of what was being written.
    EXPECT_THAT(
        (std::vector { contentOf(leftovers[0]), contentOf(leftovers[1]) }), UnorderedElementsAre("new b", "new c"));

    const AtomicFileStaging::Sweep sweep = AtomicFileStaging::removeLeftovers(folder.path());

    // The sweep reports full paths, the same ones the listing gave.
    EXPECT_THAT(sweep.removed, UnorderedElementsAreArray(leftovers));
    EXPECT_TRUE(sweep.notRemoved.empty());
    // ElementsAre follows the set's sorted order; .notes.tmp stays because it lacks the sixteen
    // hexadecimal digits of a staging name.
    EXPECT_THAT(namesIn(folder.path()), ElementsAre(".notes.tmp", "a", "b", "c", "journal"));
    EXPECT_EQ(contentOf(nested), "the journal's");
}

TEST(AtomicFileStaging, SweepsOnlyFilesNamedAsTheWritersNameThem)
{
    const ScratchDirectory folder;
    struct Name {
        std::string name;
        bool removed;
    };
    // These names come from pathBeside itself, so the rows check that every name the writer makes
    // is one the sweep recognises, whatever characters the destination holds.
    const auto stagingNameOf = [&](const std::string& destination) {
        return AtomicFileStaging::pathBeside(folder / destination).filename();
    };
    // Each row tests one rule of the name: a leading dot, a non-empty destination, a dot, exactly
    // sixteen lower-case hexadecimal digits, then .tmp and nothing after it.
    const std::vector<Name> names {
        { stagingNameOf("session.cvenc"), true },
        { stagingNameOf(".hidden"), true },
        { stagingNameOf("a name with spaces.and.dots"), true },
        { stagingNameOf("Übung"), true },
        // As the writers have always named them: what earlier runs left.
        { ".review-sync-v1.cvsync.0123456789abcdef.tmp", true },
        { ".notes.tmp", false },
        { ".a.b.tmp", false },
        { "a.0123456789abcdef.tmp", false }, // not hidden
        { "..0123456789abcdef.tmp", false }, // no destination
        { ".a.0123456789ABCDEF.tmp", false }, // upper-case digits
        { ".a.0123456789abcde.tmp", false }, // 15 digits
        { ".a.0123456789abcdef0.tmp", false }, // 17 digits
        { ".a.0123456789abcdeg.tmp", false }, // not hexadecimal
        { ".a-0123456789abcdef.tmp", false }, // no dot before the digits
        { ".a.0123456789abcdef.tmp~", false },
        { ".a.0123456789abcdef.TMP", false },
        { "session.cvenc", false },
    };
    std::vector<fs::path> expectedRemoved;
    for (const Name& name : names) {
        // Each file holds its own name, so every entry is a non-empty regular file.
        std::ofstream(folder / name.name) << name.name;
        if (name.removed) {
            expectedRemoved.push_back(folder / name.name);
        }
    }
    // No writer makes a folder or a link: such entries stay, and so does the
    // file the link points to.
    const fs::path folderNamedLikeOne = folder / ".folder.0123456789abcdef.tmp";
    fs::create_directory(folderNamedLikeOne);
    std::ofstream(folder / "target") << "target";
    const fs::path linkNamedLikeOne = folder / ".link.0123456789abcdef.tmp";
    // A link named like a leftover; the file it points to must stay untouched, which the check on
    // target below confirms.
    fs::create_symlink(folder / "target", linkNamedLikeOne);

    const AtomicFileStaging::Sweep sweep = AtomicFileStaging::removeLeftovers(folder.path());

    for (const Name& name : names) {
        EXPECT_EQ(fs::exists(folder / name.name), !name.removed) << name.name;
    }
    EXPECT_THAT(sweep.removed, UnorderedElementsAreArray(expectedRemoved));
    EXPECT_TRUE(sweep.notRemoved.empty());
    EXPECT_TRUE(fs::is_directory(folderNamedLikeOne));
    EXPECT_TRUE(fs::is_symlink(linkNamedLikeOne));
    EXPECT_EQ(contentOf(folder / "target"), "target");
}

TEST(AtomicFileStaging, ReportsALeftoverItCannotRemoveAndRemovesTheOthers)
{
    const ScratchDirectory folder;
    std::set<fs::path> leftovers;
    for (const char* name : { "a", "b", "c" }) {
        const fs::path leftover = AtomicFileStaging::pathBeside(folder / name);
        std::ofstream(leftover) << name;
        leftovers.insert(leftover);
    }

    // The first one the sweep tries, whichever the listing gives first.
    std::optional<fs::path> stuck;
    AtomicFileStaging::Sweep sweep;
    {
        // The hook fails only the first unlink it sees, with EBUSY, and records that unlink's
        // path; later unlinks and all other calls go through.
        const FileCallSeam seam([&](const FileCallSeam::Call& call) {
            if (call.kind != FileCallSeam::Call::Kind::unlink || stuck) {
                return 0;
            }
            stuck = call.path;
            return EBUSY;
        });
        sweep = AtomicFileStaging::removeLeftovers(folder.path());
    }

    // The seam ended with the block above, so the checks below see the real file system.
    ASSERT_TRUE(stuck);
    ASSERT_EQ(sweep.notRemoved.size(), 1u);
    EXPECT_EQ(sweep.notRemoved[0].path, *stuck);
    EXPECT_EQ(sweep.notRemoved[0].error, std::error_code(EBUSY, std::system_category()));
    EXPECT_TRUE(fs::exists(*stuck));
    // What remains after dropping the stuck path is exactly what must have been removed.
    leftovers.erase(*stuck);
    EXPECT_THAT(sweep.removed, UnorderedElementsAreArray(leftovers));
}

TEST(AtomicFileStaging, AMissingFolderHasNothingToSweepAndAFileInItsPlaceFails)
{
    const ScratchDirectory scratch;

    // A folder that does not exist gives an empty sweep rather than an error.
    const AtomicFileStaging::Sweep sweep = AtomicFileStaging::removeLeftovers(scratch / "missing");
    EXPECT_TRUE(sweep.removed.empty());
    EXPECT_TRUE(sweep.notRemoved.empty());

    std::ofstream(scratch / "file") << "not a folder";
    // A regular file where the folder should be makes the listing throw filesystem_error.
    EXPECT_THROW(AtomicFileStaging::removeLeftovers(scratch / "file"), fs::filesystem_error);
}

} // namespace
} // namespace AtomicFileStagingTests
