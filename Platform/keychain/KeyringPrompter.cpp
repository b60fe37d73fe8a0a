#include "Platform/keychain/KeyringPrompter.h"

#include <gio/gio.h>

#include <cstring>
#include <optional>
#include <string>

namespace Platform::keychain {

namespace {

constexpr const char* secretServiceName = "org.freedesktop.secrets";
// gnome-keyring's own name, owned by the connection that provides the
// Secret Service.
constexpr const char* gnomeKeyringName = "org.gnome.keyring";
// Where gnome-keyring sends its prompts: gcr's system prompter, which the
// desktop's shell owns or the bus starts (gcr-prompter) on demand.
constexpr const char* systemPrompterName = "org.gnome.keyring.SystemPrompter";
// The bus daemon answers these itself; a bus that takes longer is broken.
constexpr gint prompterLookupTimeoutMs = 5000;

GVariant* askBusDaemon(GDBusConnection* bus, const char* method, GVariant* parameters, const char* replyType)
{
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", method, parameters, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE,
        prompterLookupTimeoutMs, nullptr, &error);
    g_clear_error(&error);
    return reply;
}

// The unique name of the connection that owns `name`; none when nobody does
// or the bus did not say.
std::optional<std::string> ownerOf(GDBusConnection* bus, const char* name)
{
    GVariant* reply = askBusDaemon(bus, "GetNameOwner", g_variant_new("(s)", name), "(s)");
    if (reply == nullptr) {
        return std::nullopt;
    }
    const gchar* owner = nullptr;
    g_variant_get(reply, "(&s)", &owner);
    std::string result = owner;
    g_variant_unref(reply);
    return result;
}

bool canBeStarted(GDBusConnection* bus, const char* name)
{
    GVariant* reply = askBusDaemon(bus, "ListActivatableNames", nullptr, "(as)");
    if (reply == nullptr) {
        return false;
    }
    GVariantIter* names = nullptr;
    g_variant_get(reply, "(as)", &names);
    bool found = false;
    const gchar* listed = nullptr;
    while (!found && g_variant_iter_next(names, "&s", &listed)) {
        found = std::strcmp(listed, name) == 0;
    }
    g_variant_iter_free(names);
    g_variant_unref(reply);
    return found;
}

KeyringPrompter findPrompterOn(GDBusConnection* bus)
{
    // The running provider, not one the bus could start: whoever answered
    // the key's lookup is running by now, and starting one to find out would
    // start a keyring on a desktop that has chosen none.
    const std::optional<std::string> provider = ownerOf(bus, secretServiceName);
    if (!provider || ownerOf(bus, gnomeKeyringName) != provider) {
        return KeyringPrompter::unreachable;
    }
    const bool prompterRuns = ownerOf(bus, systemPrompterName).has_value();
    return prompterRuns || canBeStarted(bus, systemPrompterName) ? KeyringPrompter::reachable
                                                                 : KeyringPrompter::unreachable;
}

} // namespace

KeyringPrompter findKeyringPrompter()
{
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address == nullptr) {
        g_clear_error(&error);
        return KeyringPrompter::unreachable;
    }
    g_free(address);
    // The process-wide session connection, which libsecret uses as well.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return KeyringPrompter::unreachable;
    }
    const KeyringPrompter prompter = findPrompterOn(bus);
    g_object_unref(bus);
    return prompter;
}

} // namespace Platform::keychain
