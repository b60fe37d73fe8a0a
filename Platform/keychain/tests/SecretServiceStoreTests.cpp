#include "Platform/keychain/SecretServiceStore.h"

#include "Platform/tests/ScratchDirectory.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <functional>
#include <string>

using namespace Platform;
using namespace Platform::keychain;

namespace {

std::string quoted(const std::string& text)
{
    std::string result = "'";
    for (const char c : text) {
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return result + "'";
}

bool onPath(const char* program)
{
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

KeychainError::Kind failureOf(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const KeychainError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "the operation succeeded";
    return KeychainError::Kind::internalComponentFailure;
}

// Locks the default collection the way a screen lock or the user would.
void lockDefaultCollection()
{
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    ASSERT_NE(service, nullptr) << (error ? error->message : "");
    SecretCollection* collection
        = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_NE(collection, nullptr) << (error ? error->message : "");
    GList* objects = g_list_append(nullptr, collection);
    const gint locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
    g_list_free(objects);
    g_object_unref(collection);
    g_object_unref(service);
    ASSERT_EQ(locked, 1) << (error ? error->message : "");
}

} // namespace

// Runs the check below inside a private session bus with a freshly unlocked
// gnome-keyring, in a private home, bounded by `timeout`.
TEST(SecretServiceStore, WorksAgainstARealGnomeKeyring)
{
    for (const char* program : { "dbus-run-session", "gnome-keyring-daemon", "timeout" }) {
        ASSERT_TRUE(onPath(program)) << program << " is missing; scripts/install-deps installs it";
    }
    ScratchDirectory home;
    std::filesystem::create_directories(home / "run");
    ::chmod((home / "run").c_str(), 0700);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string inner = "printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null"
                              " && exec \"$0\" --gtest_also_run_disabled_tests"
                              " --gtest_filter=SecretServiceLive.*";
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u GNOME_KEYRING_CONTROL"
        " HOME=" + quoted(home.path().string()) + " XDG_DATA_HOME=" + quoted((home / "data").string())
        + " XDG_CONFIG_HOME=" + quoted((home / "config").string()) + " XDG_CACHE_HOME="
        + quoted((home / "cache").string()) + " XDG_RUNTIME_DIR=" + quoted((home / "run").string())
        + " timeout --kill-after=5 120 dbus-run-session -- sh -c " + quoted(inner) + " " + quoted(self) + " 2>&1";

    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    std::array<char, 4096> buffer {};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
        output += buffer.data();
    }
    const int status = ::pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// Only meaningful inside the session set up above; disabled otherwise.
TEST(SecretServiceLive, DISABLED_ItemsRoundTripAndALockedKeyringIsNeverReadAsEmpty)
{
    const auto store = SecretServiceStore::connect();
    const Bytes key { 0x00, 0x01, 0xFE, 0x00, 0xFF };

    EXPECT_EQ(store->copy("com.corvale.test", "master-key-v1"), std::nullopt);
    store->add("com.corvale.test", "master-key-v1", key);
    EXPECT_EQ(store->copy("com.corvale.test", "master-key-v1"), key);
    EXPECT_EQ(failureOf([&] { store->add("com.corvale.test", "master-key-v1", Bytes { 1 }); }),
        KeychainError::Kind::duplicateItem);
    EXPECT_EQ(store->copy("com.corvale.test", "master-key-v1"), key);

    store->add("com.corvale.test", "session-v1", Bytes { 1 });
    store->update("com.corvale.test", "session-v1", Bytes { 2, 3 });
    EXPECT_EQ(store->copy("com.corvale.test", "session-v1"), (Bytes { 2, 3 }));
    store->remove("com.corvale.test", "session-v1");
    EXPECT_EQ(store->copy("com.corvale.test", "session-v1"), std::nullopt);
    EXPECT_EQ(failureOf([&] { store->remove("com.corvale.test", "session-v1"); }), KeychainError::Kind::itemNotFound);
    EXPECT_EQ(failureOf([&] { store->update("com.corvale.test", "session-v1", Bytes { 1 }); }),
        KeychainError::Kind::itemNotFound);
    EXPECT_EQ(store->copy("com.corvale.test", "master-key-v1"), key);

    lockDefaultCollection();
    EXPECT_EQ(failureOf([&] { store->copy("com.corvale.test", "master-key-v1"); }),
        KeychainError::Kind::interactionNotAllowed);
    EXPECT_EQ(failureOf([&] { store->copy("com.corvale.test", "absent"); }),
        KeychainError::Kind::interactionNotAllowed);
    EXPECT_EQ(failureOf([&] { store->add("com.corvale.test", "absent", Bytes { 1 }); }),
        KeychainError::Kind::interactionNotAllowed);
    EXPECT_EQ(failureOf([&] { store->add("com.corvale.test", "master-key-v1", Bytes { 1 }); }),
        KeychainError::Kind::duplicateItem);
}
