/*
 * Checks FileLock, a lock taken through either a lock file or a folder. tryLock returns an empty
 * optional when the lock is already held, and the constructor takes the lock directly. Destroying
 * the holder releases the lock, and moving a FileLock hands the lock to the new owner. Each test
 * works inside its own ScratchDirectory, so lock paths from different tests never collide.
 */
#include "Platform/FileLock.h"

#include "Platform/testing/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <utility>

namespace file_lock_tests {

using Platform::FileLock;

// Masking with perms::mask keeps only the 07777 bits and drops perms::unknown, so an equality
// check sees exactly the mode the lock file was created with.
std::filesystem::perms permissionsOf(const std::filesystem::path& path)
{
    return std::filesystem::status(path).permissions() & std::filesystem::perms::mask;
}

TEST(FileLock, TryLockTakesAFreeLockAndFindsAHeldOneWithoutWaiting)
{
    const ScratchDirectory scratch;
    const auto path = scratch / "owner.lock";
    {
        std::optional<FileLock> first = FileLock::tryLock(path);
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(permissionsOf(path), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

        // This second tryLock runs in the same process and still fails while first lives, so the
        // lock also excludes other holders within one process.
        EXPECT_FALSE(FileLock::tryLock(path).has_value());
        // The lock is released on destruction, the file stays for the next holder.
    }
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_TRUE(FileLock::tryLock(path).has_value());
}

TEST(FileLock, ABlockingHolderAndATryingOneExcludeEachOther)
{
    const ScratchDirectory scratch;
    for (const FileLock::Target target : { FileLock::Target::lockFile, FileLock::Target::folder }) {
        SCOPED_TRACE(target == FileLock::Target::folder ? "folder" : "lock file");
        const auto path = target == FileLock::Target::folder ? scratch.path() : scratch / "owner.lock";
        {
            // This is the constructing form, the blocking one; it returns at once here because
            // nothing else holds path.
            const FileLock held(path, target);
            EXPECT_FALSE(FileLock::tryLock(path, target).has_value());
        }
        {
            const std::optional<FileLock> tried = FileLock::tryLock(path, target);
            ASSERT_TRUE(tried.has_value());
            EXPECT_FALSE(FileLock::tryLock(path, target).has_value());
        }
    }
}

TEST(FileLock, AMovedLockIsReleasedOnceByItsLastOwner)
{
    const ScratchDirectory scratch;
    const auto path = scratch / "owner.lock";
    std::optional<FileLock> moved;
    {
        std::optional<FileLock> original = FileLock::tryLock(path);
        ASSERT_TRUE(original.has_value());
        // original goes out of scope after the move, and the next check shows that a moved-from
        // FileLock releases nothing when it is destroyed.
        moved.emplace(std::move(*original));
    }
    EXPECT_FALSE(FileLock::tryLock(path).has_value());

    std::optional<FileLock> other = FileLock::tryLock(scratch / "other.lock");
    ASSERT_TRUE(other.has_value());
    *other = std::move(*moved);
    EXPECT_TRUE(FileLock::tryLock(scratch / "other.lock").has_value());
    EXPECT_FALSE(FileLock::tryLock(path).has_value());

    other.reset();
    EXPECT_TRUE(FileLock::tryLock(path).has_value());
}

TEST(FileLock, TryLockThrowsWhenTheTargetCannotBeOpened)
{
    const ScratchDirectory scratch;
    // A missing parent is not created. The failure to open surfaces as filesystem_error rather
    // than an empty optional, so callers can tell it apart from a lock that is held.
    EXPECT_THROW(FileLock::tryLock(scratch / "missing" / "owner.lock"), std::filesystem::filesystem_error);
    EXPECT_THROW(FileLock::tryLock(scratch / "missing", FileLock::Target::folder), std::filesystem::filesystem_error);
}

} // namespace file_lock_tests
