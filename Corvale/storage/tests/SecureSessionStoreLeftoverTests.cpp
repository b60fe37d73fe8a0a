/*
 * Tests that the copies left behind by saves killed at their rename are removed. stagedIn()
 * collects the names the atomic staging helper recognises, and the fixture's helper saves a
 * checkpoint in a child process killed at the rename. Each case then runs one wipe or the start
 * sweep in a fresh data home, and checks that no staged copy remains while a user's file with a
 * temporary-looking name stays.
 */
#include "Corvale/storage/PersistedWorkdaySession.h"
#include "Corvale/storage/SecureSessionStore.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"
#include "Platform/AtomicFileStaging.h"
#include "Platform/keychain/InMemorySecretStore.h"
#include "Platform/testing/seams/ChildKilledAtRename.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

// A save killed between writing its staged copy and renaming it into place
// leaves a whole sealed session or review behind, readable while the key
// lives and untouched by every listing. Deleting data must take those too.

using namespace Corvale;
using Platform::testing::ChildKilledAtRename;
namespace fs = std::filesystem;

namespace SecureSessionStoreLeftoverTests {

std::set<std::string> stagedIn(const fs::path& folder)
{
    std::set<std::string> staged;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // Only names the staging helper recognises count, so a user's own dot-file is not mistaken
        // for a leftover.
        if (Platform::AtomicFileStaging::isStagingName(name)) {
            staged.insert(name);
        }
    }
    return staged;
}

class SecureSessionStoreLeftoverTest : public ::testing::Test {
protected:
    fs::path folder() const { return SecureSessionStore::directory(); }

    // A checkpoint killed at its rename: its staged copy stays.
    void leaveKilledCheckpoint()
    {
        const auto now = std::chrono::system_clock::now();
        const PersistedWorkdaySession session(
            Platform::Uuid::random(), now, now, {}, PersistedSessionStage::capturing, {});
        // The save runs in a child process that is killed, so the test process survives and finds
        // the staged copy on disk.
        ASSERT_EQ(ChildKilledAtRename::run([&] { store.save(session); }), ChildKilledAtRename::Outcome::killedAtRename);
        // Exactly one staged copy, so the sweep below has something to remove.
        ASSERT_EQ(stagedIn(folder()).size(), 1u);
    }

    TemporaryDataHomeFixture home;
    std::shared_ptr<Platform::keychain::InMemorySecretStore> keychain
        = std::make_shared<Platform::keychain::InMemorySecretStore>();
    SecureSessionStore store { keychain };
};

TEST_F(SecureSessionStoreLeftoverTest, EveryWipeAndTheStartSweepRemoveTheCopiesOfKilledSaves)
{
    const std::vector<std::pair<const char*, std::function<void(const SecureSessionStore&)>>> sweeps {
        { "deleteAll", [](const SecureSessionStore& s) { s.deleteAll(); } },
        { "clearForAccountSwitch",
            [](const SecureSessionStore& s) { s.clearForAccountSwitch(QString("production_a"), "production_b"); } },
        { "deleteClosedAccount",
            [](const SecureSessionStore& s) { EXPECT_TRUE(s.deleteClosedAccount("production_a")); } },
        { "removeStagingLeftovers", [](const SecureSessionStore&) { SecureSessionStore::removeStagingLeftovers(); } },
    };
    for (const auto& [name, sweep] : sweeps) {
        SCOPED_TRACE(name);
        // A fresh data home per case, so leftovers and owner files of one case do not reach the
        // next.
        TemporaryDataHomeFixture caseHome;
        // The owner is claimed first, so wipes naming production_a act on this store's data;
        // deleteClosedAccount is expected to return true.
        store.claimLocalOwner("production_a");
        leaveKilledCheckpoint();
        // Looks like a temporary file but is not a staging name, so every sweep must leave it.
        std::ofstream(folder() / ".notes.tmp") << "the user's own";

        sweep(store);

        EXPECT_TRUE(stagedIn(folder()).empty());
        EXPECT_TRUE(fs::exists(folder() / ".notes.tmp"));
    }
}

} // namespace SecureSessionStoreLeftoverTests
