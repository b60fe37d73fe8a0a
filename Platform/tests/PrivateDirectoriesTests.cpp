/*
 * Checks createPrivateDirectories, which makes a chain of folders and leaves each folder it
 * creates, and the last folder, at mode 0700 whatever the umask. Folders above the last one that
 * already exist keep their mode. Symlinked folders are followed, and a file on the path raises
 * filesystem_error. UmaskScope sets the process umask for the lifetime of a test.
 */
#include "Platform/PrivateDirectories.h"

#include "Platform/testing/ScratchDirectory.h"
#include "Platform/testing/UmaskScope.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace private_directories_tests {

namespace fs = std::filesystem;

mode_t modeOf(const fs::path& path)
{
    struct stat status { };
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
    // type, so any stray special bit fails the 0700 check.
    return status.st_mode & 07777;
}

TEST(PrivateDirectories, EveryFolderMadeIsPrivateWhateverTheUmask)
{
    // A umask of 0277 even strips the owner's write bit, so 0700 can only result if the mode is
    // set independently of the umask.
    for (const mode_t mask : { mode_t { 0 }, mode_t { 022 }, mode_t { 0277 } }) {
        SCOPED_TRACE(mask);
        const ScratchDirectory scratch;
        ::chmod(scratch.path().c_str(), 0755);
        const UmaskScope umask(mask);

        // The trailing slash must neither add an empty component nor stop the last folder from
        // being made.
        Platform::createPrivateDirectories(scratch / "share/corvale/Diagnostics/");

        EXPECT_EQ(modeOf(scratch / "share"), 0700u);
        EXPECT_EQ(modeOf(scratch / "share/corvale"), 0700u);
        EXPECT_EQ(modeOf(scratch / "share/corvale/Diagnostics"), 0700u);
        EXPECT_EQ(modeOf(scratch.path()), 0755u) << "a folder that was there is not ours to change";
    }
}

TEST(PrivateDirectories, AnExistingFolderOfTheApplicationIsNarrowedAndItsParentsKeptAsTheyAre)
{
    const ScratchDirectory scratch;
    const UmaskScope umask(022);
    fs::create_directories(scratch / "share/corvale");
    ::chmod((scratch / "share").c_str(), 0755);
    ::chmod((scratch / "share/corvale").c_str(), 0775);

    Platform::createPrivateDirectories(scratch / "share/corvale");
    EXPECT_EQ(modeOf(scratch / "share/corvale"), 0700u) << "left open by an earlier version";
    EXPECT_EQ(modeOf(scratch / "share"), 0755u);

    // Called again, as the stores do before every file, it changes nothing.
    Platform::createPrivateDirectories(scratch / "share/corvale");
    EXPECT_EQ(modeOf(scratch / "share/corvale"), 0700u);
}

TEST(PrivateDirectories, FollowsALinkedFolderAndRefusesAFileInTheWay)
{
    const ScratchDirectory scratch;
    fs::create_directory(scratch / "real");
    fs::create_directory_symlink(scratch / "real", scratch / "link");
    // The new folder appears under the link's target, which shows the link is followed rather than
    // replaced.
    Platform::createPrivateDirectories(scratch / "link/models");
    EXPECT_TRUE(fs::is_directory(scratch / "real/models"));

    std::ofstream(scratch / "file") << "x";
    // A regular file makes the call throw rather than be replaced, whether it is the final
    // component or a parent on the path.
    EXPECT_THROW(Platform::createPrivateDirectories(scratch / "file"), fs::filesystem_error);
    EXPECT_THROW(Platform::createPrivateDirectories(scratch / "file/below"), fs::filesystem_error);
}

} // namespace private_directories_tests
