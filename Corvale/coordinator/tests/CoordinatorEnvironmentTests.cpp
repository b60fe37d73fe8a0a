#include "Corvale/storage/PersistedWorkdaySession.h"
#include "Corvale/testing/CoordinatorHarness.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

// A test that ends with a checkpoint on its way once left a session file in
// the user's own data folder: the checkpoint ran after the test's data home
// had gone.
TEST(CoordinatorEnvironment, FinishesTheStorageWorkItQueuedBeforeItGoes)
{
    const auto now = Platform::SystemClock::shared().now();
    const Corvale::PersistedWorkdaySession session(Platform::Uuid::random(), now - std::chrono::hours(1), now,
        Corvale::coordinator_testing::makeTurns(3, now - std::chrono::hours(1)),
        Corvale::PersistedSessionStage::capturing, {});
    auto hold = std::make_shared<Corvale::testing::StorageHold>();
    std::optional<QCoro::Task<>> saving;
    {
        Corvale::coordinator_testing::CoordinatorEnvironment environment;
        saving.emplace(environment.sessionStore.save(session));
        // Let go at the next turn of the event loop: while the environment
        // waits for its work, or only once it has gone.
        QTimer::singleShot(0, qApp, [hold] { hold->release(); });
    }
    QCoreApplication::processEvents();
    Corvale::testing::executors().storage.pool()->waitForDone();

    using Corvale::SecureSessionStore;
    EXPECT_FALSE(std::filesystem::exists(SecureSessionStore::directory()
        / SecureSessionStore::fileName(session.id(), SecureSessionStore::sessionExtension)));
}
