#include "Platform/keychain/KeyringPrompter.h"

#include "Platform/keychain/SecretServiceStore.h"
#include "Platform/keychain/tests/KeychainFailure.h"
#include "Platform/keychain/tests/KeyringDaemon.h"
#include "Platform/keychain/tests/PrivateSessionBus.h"
#include "Platform/keychain/tests/ScriptedPrompter.h"
#include "Platform/testing/ScratchDirectory.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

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
    // A prompter under the name the desktop gives its own.
    ScriptedPrompter prompter;
    ASSERT_TRUE(prompter.claimName(systemPrompterName));
    KeyringDaemon keyring(std::nullopt);
    ASSERT_TRUE(keyring.started());

    EXPECT_EQ(findKeyringPrompter(), KeyringPrompter::reachable);
    // The keyring asks that very prompter, whose answer makes the keyring.
    prompter.expectPassword("login password");
    SecretServiceStore::connect()->prepare();
    EXPECT_FALSE(prompter.expecting()) << "nothing was asked";
    EXPECT_EQ(prompter.unexpectedPrompts(), 0);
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
