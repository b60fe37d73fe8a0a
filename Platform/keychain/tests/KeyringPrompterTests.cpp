#include "Platform/keychain/KeyringPrompter.h"

#include "Platform/keychain/SecretServiceStore.h"
#include "Platform/keychain/tests/KeychainFailure.h"
#include "Platform/keychain/tests/KeyringDaemon.h"
#include "Platform/keychain/tests/PrivateSessionBus.h"
#include "Platform/testing/ScratchDirectory.h"

#define GCR_API_SUBJECT_TO_CHANGE
#include <gcr/gcr-base.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <string>
#include <thread>

// gcr exports the type of its mock prompt for its own tests. Its mock
// prompter serves that prompt under a private bus name only, which
// gnome-keyring asks when a test points it there; served under the desktop's
// name instead, it answers the keyring as the desktop's prompter would.
extern "C" GType _gcr_mock_prompt_get_type(void);

using namespace Platform::keychain;

namespace {

constexpr const char* systemPrompterName = "org.gnome.keyring.SystemPrompter";

// True when `connection` became the owner of `name`.
bool requestName(GDBusConnection* connection, const char* name)
{
    constexpr guint32 doNotQueue = 4;
    constexpr guint32 primaryOwner = 1;
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, doNotQueue), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply == nullptr) {
        return false;
    }
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    return result == primaryOwner;
}

// gcr's system prompter under the name the desktop gives it, answering with
// the mock prompt what the test queues (gcr_mock_prompter_expect_*). It
// serves on a thread and a connection of its own: the test's thread is
// blocked in the keyring call while the prompt is answered.
class DesktopPrompter {
public:
    DesktopPrompter()
    {
        // The mock prompt takes its answers from the mock prompter's queue.
        gcr_mock_prompter_start();
        std::promise<bool> named;
        std::future<bool> answer = named.get_future();
        thread_ = std::thread([this, named = std::move(named)]() mutable { serve(named); });
        named_ = answer.get();
    }
    ~DesktopPrompter()
    {
        g_main_context_invoke(
            context_,
            [](gpointer loop) {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_);
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
        gcr_mock_prompter_stop();
    }

    DesktopPrompter(const DesktopPrompter&) = delete;
    DesktopPrompter& operator=(const DesktopPrompter&) = delete;

    // Whether it owns the desktop's prompter name.
    bool named() const noexcept { return named_; }

private:
    void serve(std::promise<bool>& named)
    {
        g_main_context_push_thread_default(context_);
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        GDBusConnection* connection = address == nullptr
            ? nullptr
            : g_dbus_connection_new_for_address_sync(address,
                static_cast<GDBusConnectionFlags>(
                    G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
        g_free(address);
        if (connection == nullptr) {
            named.set_value(false);
            g_main_context_pop_thread_default(context_);
            return;
        }
        GcrSystemPrompter* prompter = gcr_system_prompter_new(GCR_SYSTEM_PROMPTER_SINGLE, _gcr_mock_prompt_get_type());
        gcr_system_prompter_register(prompter, connection);
        named.set_value(requestName(connection, systemPrompterName));
        g_main_loop_run(loop_);
        gcr_system_prompter_unregister(prompter, TRUE);
        g_object_unref(prompter);
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
        g_main_context_pop_thread_default(context_);
    }

    GMainContext* context_ = g_main_context_new();
    GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
    std::thread thread_;
    bool named_ = false;
};

// A private bus on which nothing starts on demand but, when asked for,
// gcr's prompter (which would fail to start: the cases never prompt there).
PrivateSessionBus::Options privateBus(const std::filesystem::path& home, bool prompterActivatable)
{
    const std::filesystem::path services = home / "services";
    std::filesystem::create_directories(services);
    if (prompterActivatable) {
        std::ofstream(services / (std::string(systemPrompterName) + ".service"))
            << "[D-BUS Service]\nName=" << systemPrompterName << "\nExec=/bin/false\n";
    }
    PrivateSessionBus::writeConfig(home / "bus.conf", services);
    return { .configFile = home / "bus.conf" };
}

} // namespace

// Each case below runs in a private session bus of its own; gnome-keyring,
// where a case starts one, holds only the "session" collection, so making
// the store ready has to ask the user for the "login" keyring.
TEST(KeyringPrompter, IsFoundExactlyWhereGnomeKeyringCanAskTheUser)
{
    struct Case {
        const char* live;
        bool prompterActivatable;
    };
    const Case cases[] = {
        { "GnomeKeyringWithoutAPrompterAsksNobody", false },
        { "ThePrompterGnomeKeyringAsksIsFound", false },
        { "APrompterTheBusStartsOnDemandIsFound", true },
        { "NoneIsFoundWithoutGnomeKeyring", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.live);
        ScratchDirectory home;
        PrivateSessionBus::expectPasses(home.path(), std::string("KeyringPrompterLive.DISABLED_") + c.live,
            privateBus(home.path(), c.prompterActivatable));
    }
}

// Only meaningful inside the sessions set up above; disabled otherwise.
TEST(KeyringPrompterLive, DISABLED_GnomeKeyringWithoutAPrompterAsksNobody)
{
    KeyringDaemon keyring(std::nullopt);
    ASSERT_TRUE(keyring.started());

    EXPECT_EQ(findKeyringPrompter(), KeyringPrompter::unreachable);
    EXPECT_EQ(
        keychainFailureOf([] { SecretServiceStore::connect()->prepare(); }), KeychainError::Kind::noDefaultKeychain);
}

TEST(KeyringPrompterLive, DISABLED_ThePrompterGnomeKeyringAsksIsFound)
{
    DesktopPrompter prompter;
    ASSERT_TRUE(prompter.named());
    KeyringDaemon keyring(std::nullopt);
    ASSERT_TRUE(keyring.started());

    EXPECT_EQ(findKeyringPrompter(), KeyringPrompter::reachable);
    // The keyring asks that very prompter, whose answer makes the keyring.
    gcr_mock_prompter_expect_password_ok("login password", nullptr);
    SecretServiceStore::connect()->prepare();
    EXPECT_FALSE(gcr_mock_prompter_is_expecting()) << "nothing was asked";
}

TEST(KeyringPrompterLive, DISABLED_APrompterTheBusStartsOnDemandIsFound)
{
    KeyringDaemon keyring(std::nullopt);
    ASSERT_TRUE(keyring.started());

    EXPECT_EQ(findKeyringPrompter(), KeyringPrompter::reachable);
}

// Another provider of the Secret Service prompts its own way, if at all,
// and keeps no "login" keyring for the login to unlock.
TEST(KeyringPrompterLive, DISABLED_NoneIsFoundWithoutGnomeKeyring)
{
    EXPECT_EQ(findKeyringPrompter(), KeyringPrompter::unreachable) << "no Secret Service";

    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus, nullptr);
    ASSERT_TRUE(requestName(bus, "org.freedesktop.secrets"));
    EXPECT_EQ(findKeyringPrompter(), KeyringPrompter::unreachable) << "another provider";
    g_object_unref(bus);
}
