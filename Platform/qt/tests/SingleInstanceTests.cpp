/*
 * Tests SingleInstance, which lets the first start under a name claim a folder while later starts
 * with that name report to it and give up. claim() returns true for the primary. A later claim()
 * returns false, and the primary then emits activationRequested on its event loop. Each test uses
 * its own ScratchFolder, waits for activations with ActivationCounter, and uses raw socket helpers
 * to leave a stale socket or send arbitrary bytes. The last two tests check how defaultFolder()
 * chooses and secures a folder from XDG_RUNTIME_DIR or TMPDIR.
 */
#include "Platform/qt/SingleInstance.h"

#include "Platform/Environment.h"
#include "Platform/FileLock.h"
#include "Platform/testing/HangGuard.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

namespace single_instance_tests {

using Platform::qt::SingleInstance;

// Counts a primary's activations as the event loop delivers them.
class ActivationCounter {
public:
    explicit ActivationCounter(SingleInstance& instance)
    {
        // context_ is the receiver, so the connection ends when the counter is destroyed even if
        // the instance lives on.
        QObject::connect(&instance, &SingleInstance::activationRequested, &context_, [this] {
            ++count_;
            // Quits only while waitFor runs a loop; activations arriving outside one are still
            // counted.
            if (loop_ != nullptr && count_ >= target_) {
                loop_->quit();
            }
        });
    }

    // Runs the event loop until `expected` activations arrived or the wait
    // for a hang passed; the count either way.
    int waitFor(int expected)
    {
        // Skips the loop when enough activations already came, for instance during an earlier
        // wait's turns.
        if (count_ < expected) {
            QEventLoop loop;
            QTimer::singleShot(kHangGuard, &loop, &QEventLoop::quit);
            loop_ = &loop;
            target_ = expected;
            loop.exec();
            // Cleared before the local loop goes out of scope, so a later activation cannot call
            // quit on a destroyed loop.
            loop_ = nullptr;
        }
        return count_;
    }

    // Gives queued deliveries a few turns to arrive: for checking that none do.
    int afterPendingEvents()
    {
        // A fixed ten turns rather than a wait for a count, since the count being checked is
        // expected not to change.
        for (int turn = 0; turn < 10; ++turn) {
            QCoreApplication::processEvents();
        }
        return count_;
    }

private:
    QObject context_;
    int count_ = 0;
    int target_ = 0;
    QEventLoop* loop_ = nullptr;
};

// A private folder removed with everything in it at the end of the test.
class ScratchFolder {
public:
    ScratchFolder() { EXPECT_TRUE(folder_.isValid()); }
    // QTemporaryDir gives a QString; it goes through std::string to build a std::filesystem path.
    std::filesystem::path path() const { return folder_.path().toStdString(); }
    std::filesystem::path operator/(const std::string& name) const { return path() / name; }

private:
    QTemporaryDir folder_;
};

std::filesystem::perms permissionsOf(const std::filesystem::path& path)
{
    return std::filesystem::status(path).permissions() & std::filesystem::perms::mask;
}

// What a process that died without closing its server leaves: a socket file
// nobody listens on.
void leaveStaleSocket(const std::filesystem::path& path)
{
    // Binding creates the socket file on disk; the descriptor is closed without listen or unlink,
    // so the file stays and connecting to it is refused.
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(descriptor, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The address was zeroed and one byte of sun_path is held back, so the copied path always ends
    // in a zero byte.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(descriptor);
    ASSERT_TRUE(std::filesystem::is_socket(path));
}

// Each later start hands over separately: two losing starts give exactly two activations, and the
// extra turns afterwards show no duplicate.
TEST(SingleInstance, ASecondStartHandsOverToTheFirstForEveryStart)
{
    const ScratchFolder scratch;
    SingleInstance first("corvale", scratch.path());
    ASSERT_TRUE(first.claim());
    ActivationCounter activations(first);

    SingleInstance second("corvale", scratch.path());
    EXPECT_FALSE(second.claim());
    EXPECT_EQ(activations.waitFor(1), 1);

    SingleInstance third("corvale", scratch.path());
    EXPECT_FALSE(third.claim());
    EXPECT_EQ(activations.waitFor(2), 2);
    EXPECT_EQ(activations.afterPendingEvents(), 2);
}

// The first instance's destructor gives up the claim, so the name is free again and the next start
// becomes a primary that accepts activations.
TEST(SingleInstance, AfterThePrimaryEndsTheNextStartBecomesPrimary)
{
    const ScratchFolder scratch;
    {
        SingleInstance first("corvale", scratch.path());
        ASSERT_TRUE(first.claim());
    }
    SingleInstance next("corvale", scratch.path());
    ASSERT_TRUE(next.claim());
    ActivationCounter activations(next);

    SingleInstance later("corvale", scratch.path());
    EXPECT_FALSE(later.claim());
    EXPECT_EQ(activations.waitFor(1), 1);
}

// A socket file nobody listens on does not count as a live primary: claim() still wins and listens
// in its place, as the second start's activation shows.
TEST(SingleInstance, ASocketLeftByADeadPrimaryIsReplaced)
{
    const ScratchFolder scratch;
    leaveStaleSocket(scratch / "corvale.socket");

    SingleInstance primary("corvale", scratch.path());
    ASSERT_TRUE(primary.claim());
    ActivationCounter activations(primary);

    SingleInstance second("corvale", scratch.path());
    EXPECT_FALSE(second.claim());
    EXPECT_EQ(activations.waitFor(1), 1);
}

// The lock and socket paths come from the name, so alpha and beta share a folder, yet only beta
// hears beta's second start.
TEST(SingleInstance, DifferentNamesDoNotInterfere)
{
    const ScratchFolder scratch;
    SingleInstance alpha("alpha", scratch.path());
    SingleInstance beta("beta", scratch.path());
    ASSERT_TRUE(alpha.claim());
    ASSERT_TRUE(beta.claim());
    ActivationCounter alphaActivations(alpha);
    ActivationCounter betaActivations(beta);

    SingleInstance secondBeta("beta", scratch.path());
    EXPECT_FALSE(secondBeta.claim());
    EXPECT_EQ(betaActivations.waitFor(1), 1);
    EXPECT_EQ(alphaActivations.afterPendingEvents(), 0);
}

// Connects to `path` as any local program could and sends `bytes`.
void sendRaw(const std::filesystem::path& path, const std::string& bytes)
{
    // Same address set-up as leaveStaleSocket, but connects to a listener instead of binding.
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(descriptor, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::write(descriptor, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(descriptor);
}

// Only a whole "activate" line counts: "hello", an "activate" with no newline, and long lines
// merely ending in "activate" all give nothing. The lengths sit around 64 and 128 and go up to
// 4096, so the word falls at different places in the stream. One connection with two lines gives
// two activations.
TEST(SingleInstance, OnlyTheActivationMessageActivatesAndOneConnectionMayCarrySeveral)
{
    const ScratchFolder scratch;
    SingleInstance primary("corvale", scratch.path());
    ASSERT_TRUE(primary.claim());
    ActivationCounter activations(primary);

    sendRaw(scratch / "corvale.socket", "hello\n");
    sendRaw(scratch / "corvale.socket", "activate");
    // Long lines end in a message whichever way they are cut into pieces.
    for (const std::size_t length : { 62, 63, 64, 65, 126, 127, 128, 4096 }) {
        sendRaw(scratch / "corvale.socket", std::string(length, 'a') + "activate\n");
    }
    // afterPendingEvents, not waitFor: with zero expected there is no count to wait for.
    EXPECT_EQ(activations.afterPendingEvents(), 0);

    sendRaw(scratch / "corvale.socket", "activate\nactivate\n");
    EXPECT_EQ(activations.waitFor(2), 2);
}

// claim() still returns false when another holds the lock and no socket listens, so this start
// neither becomes a second primary nor waits for an answer.
TEST(SingleInstance, ASecondStartThatCannotReachTheFirstStillLeaves)
{
    const ScratchFolder scratch;
    // A primary that holds the lock but never listened.
    const Platform::FileLock held(scratch / "corvale.lock");
    SingleInstance second("corvale", scratch.path());
    EXPECT_FALSE(second.claim());
}

TEST(SingleInstance, AMissingFolderIsCreatedPrivate)
{
    const ScratchFolder scratch;
    const auto folder = scratch / "run" / "corvale";
    SingleInstance primary("corvale", folder);
    ASSERT_TRUE(primary.claim());
    // Both missing levels, not just the last, are created owner-only (0700).
    EXPECT_EQ(permissionsOf(scratch / "run"), std::filesystem::perms::owner_all);
    EXPECT_EQ(permissionsOf(folder), std::filesystem::perms::owner_all);
    EXPECT_TRUE(std::filesystem::is_socket(folder / "corvale.socket"));
}

// XDG_RUNTIME_DIR is taken only when it is set, non-empty, absolute, existing and not readable by
// others. Every other case falls back to corvale-<effective uid> under TMPDIR, which ends up 0700.
TEST(SingleInstance, DefaultFolderIsThePrivateRuntimeFolderElseOneOfOursInTheTemporaryFolder)
{
    const ScratchFolder runtime;
    const ScratchFolder temporary;
    const Platform::Environment::ScopedOverride tmpdir("TMPDIR", temporary.path().string());
    const auto fallback = temporary / ("corvale-" + std::to_string(::geteuid()));
    const auto shared = runtime / "shared";
    std::filesystem::create_directory(shared);
    // 0755: readable and enterable by group and others, which rules the folder out.
    std::filesystem::permissions(shared,
        std::filesystem::perms::owner_all | std::filesystem::perms::group_read | std::filesystem::perms::group_exec
            | std::filesystem::perms::others_read | std::filesystem::perms::others_exec);

    const struct {
        const char* label;
        std::optional<std::string> runtimeFolder;
        std::filesystem::path expected;
    } cases[] = {
        { "private runtime folder", runtime.path().string(), runtime.path() },
        { "unset", std::nullopt, fallback },
        { "empty", std::string(), fallback },
        { "relative", std::string("run/user"), fallback },
        { "missing", (runtime / "missing").string(), fallback },
        { "readable by others", shared.string(), fallback },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case sets or unsets the variable only for this iteration, so one case's value
        // cannot leak into the next.
        const Platform::Environment::ScopedOverride variable("XDG_RUNTIME_DIR", c.runtimeFolder);
        EXPECT_EQ(SingleInstance::defaultFolder(), c.expected);
    }
    // The fallback was created by the first case that used it, with owner-only permissions.
    EXPECT_EQ(permissionsOf(fallback), std::filesystem::perms::owner_all);
}

// A fallback path that is a directory symlink makes defaultFolder() throw filesystem_error, while
// a real folder with wider permissions is narrowed to 0700 and used.
TEST(SingleInstance, DefaultFolderInTheTemporaryFolderMustBeARealFolderOfOurs)
{
    const ScratchFolder temporary;
    const ScratchFolder elsewhere;
    const Platform::Environment::ScopedOverride tmpdir("TMPDIR", temporary.path().string());
    const Platform::Environment::ScopedOverride runtime("XDG_RUNTIME_DIR", std::nullopt);
    const auto fallback = temporary / ("corvale-" + std::to_string(::geteuid()));

    // Someone else's link would lead our lock and socket where they chose.
    std::filesystem::create_directory_symlink(elsewhere.path(), fallback);
    EXPECT_THROW(SingleInstance::defaultFolder(), std::filesystem::filesystem_error);

    // A folder of ours that others may enter is made private.
    std::filesystem::remove(fallback);
    std::filesystem::create_directory(fallback);
    // perms::all is 0777, open to everyone.
    std::filesystem::permissions(fallback, std::filesystem::perms::all);
    EXPECT_EQ(SingleInstance::defaultFolder(), fallback);
    EXPECT_EQ(permissionsOf(fallback), std::filesystem::perms::owner_all);
}

} // namespace single_instance_tests
