/*
 * Tests FileSecretStore on real files in a scratch directory. They check the permissions it gives
 * its folder and file, and that a file it cannot decode makes operations fail without being
 * rewritten. They also check that stores on one file in several threads neither lose items nor add
 * one twice.
 */
#include "Platform/keychain/FileSecretStore.h"

#include "Platform/testing/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

using namespace Platform;
using namespace Platform::keychain;

namespace {

mode_t permissionsOf(const std::filesystem::path& path)
{
    struct stat status { };
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    // Masks out the file-type bits so only the permission bits are compared.
    return status.st_mode & 0777;
}

std::string contentsOf(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

} // namespace

TEST(FileSecretStore, KeepsItemsReadableByTheUserAlone)
{
    ScratchDirectory folder;
    // With umask 022, plain creation would give 0755 and 0644, so the expected 0700 and 0600 must
    // come from the store itself; the old umask is restored afterwards.
    const mode_t previous = ::umask(022);
    FileSecretStore store(folder / "keychain" / "items.json");
    store.add("service", "account", Bytes { 1, 2, 3 });
    store.update("service", "account", Bytes { 4 });
    ::umask(previous);

    EXPECT_EQ(permissionsOf(folder / "keychain"), 0700u);
    EXPECT_EQ(permissionsOf(folder / "keychain" / "items.json"), 0600u);
    // A second store on the same file sees the item: nothing is cached.
    EXPECT_EQ(FileSecretStore(folder / "keychain" / "items.json").copy("service", "account"), Bytes { 4 });
}

TEST(FileSecretStore, UndecodableFileFailsAndIsNeverRewritten)
{
    ScratchDirectory folder;
    const auto file = folder / "items.json";
    // The data field holds a value the store cannot decode, which makes the whole file
    // undecodable.
    std::ofstream(file) << "{\"items\":[{\"service\":\"s\",\"account\":\"a\",\"data\":\"zz\"}]}";
    const std::string before = contentsOf(file);
    FileSecretStore store(file);

    // The add names another item, so its failure comes from decoding rather than from
    // duplicateItem.
    for (const auto& operation : std::vector<std::function<void()>> {
             [&] { store.copy("s", "a"); },
             [&] { store.add("other", "a", Bytes { 1 }); },
             [&] { store.remove("s", "a"); },
         }) {
        try {
            operation();
            ADD_FAILURE() << "an operation on a damaged file succeeded";
        } catch (const KeychainError& error) {
            EXPECT_EQ(error.kind(), KeychainError::Kind::decodeFailure);
        }
    }
    // Byte-for-byte equal: neither add nor remove wrote the file back.
    EXPECT_EQ(contentsOf(file), before);
}

// Separate store objects stand for separate processes: each operation must
// read, change and write the file under the lock, or concurrent changes
// would be lost and an item could be added twice.
TEST(FileSecretStore, ConcurrentWritersLoseNothingAndAddOnce)
{
    ScratchDirectory folder;
    const auto file = folder / "items.json";
    constexpr int writers = 6;
    constexpr int itemsPerWriter = 5;
    std::atomic<int> addedShared { 0 };
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            FileSecretStore store(file);
            for (int i = 0; i < itemsPerWriter; ++i) {
                // Each writer adds 5 items named by its own index, 30 distinct items in all, each
                // holding the writer's index as its data.
                store.add("service", "item-" + std::to_string(w) + "-" + std::to_string(i), Bytes { std::uint8_t(w) });
            }
            try {
                // All six writers race for one item; exactly one add may succeed and the other
                // five must throw duplicateItem.
                store.add("service", "shared", Bytes { std::uint8_t(w) });
                ++addedShared;
            } catch (const KeychainError& error) {
                EXPECT_EQ(error.kind(), KeychainError::Kind::duplicateItem);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(addedShared.load(), 1);
    FileSecretStore reader(file);
    for (int w = 0; w < writers; ++w) {
        for (int i = 0; i < itemsPerWriter; ++i) {
            EXPECT_EQ(reader.copy("service", "item-" + std::to_string(w) + "-" + std::to_string(i)),
                Bytes { std::uint8_t(w) });
        }
    }
}
