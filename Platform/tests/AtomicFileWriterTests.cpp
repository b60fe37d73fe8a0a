#include "Platform/AtomicFileWriter.h"

#include "Platform/testing/ScratchDirectory.h"
#include "Platform/testing/UmaskScope.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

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
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(AtomicFileWriter, ReplacesTheFileWithExactlyTheRequestedPermissions)
{
    const ScratchDirectory folder;
    const fs::path file = folder / "record";
    std::ofstream(file) << "old";

    const UmaskScope strictMask(0277);
    const struct stat written = Platform::AtomicFileWriter::write(file, bytes("new"), 0600);

    EXPECT_EQ(contentOf(file), "new");
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    struct stat now {};
    ASSERT_EQ(::stat(file.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, written.st_ino) << "the status returned is the file's own";
    EXPECT_EQ(entriesIn(folder.path()), 1u);
}

TEST(AtomicFileWriter, AFailedReplacementKeepsTheOldEntryAndLeavesNoTemporaryFile)
{
    const ScratchDirectory folder;
    // A folder cannot be replaced by a file: the rename fails.
    const fs::path destination = folder / "taken";
    fs::create_directories(destination / "inside");

    EXPECT_THROW(Platform::AtomicFileWriter::write(destination, bytes("new")), fs::filesystem_error);
    EXPECT_TRUE(fs::is_directory(destination / "inside"));
    EXPECT_EQ(entriesIn(folder.path()), 1u);
}

} // namespace
