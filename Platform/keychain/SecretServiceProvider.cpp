#include "Platform/keychain/SecretServiceProvider.h"

#include <gio/gio.h>

#include <cstring>
#include <optional>

namespace Platform::keychain {

namespace {

constexpr const char* providerName = "org.freedesktop.secrets";
// The bus daemon answers these itself; a bus that takes longer is broken.
constexpr gint busCallTimeoutMs = 5000;

// The reply of one method of the bus daemon, or nothing when it failed.
GVariant* callBusDaemon(GDBusConnection* bus, const char* method, GVariant* parameters, const char* replyType)
{
    GError* error = nullptr;
    GVariant* reply
        = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            method, parameters, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, busCallTimeoutMs, nullptr, &error);
    g_clear_error(&error);
    return reply;
}

std::optional<bool> hasOwner(GDBusConnection* bus)
{
    GVariant* reply = callBusDaemon(bus, "NameHasOwner", g_variant_new("(s)", providerName), "(b)");
    if (reply == nullptr) {
        return std::nullopt;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
}

std::optional<bool> isActivatable(GDBusConnection* bus)
{
    GVariant* reply = callBusDaemon(bus, "ListActivatableNames", nullptr, "(as)");
    if (reply == nullptr) {
        return std::nullopt;
    }
    GVariantIter* names = nullptr;
    g_variant_get(reply, "(as)", &names);
    bool found = false;
    const gchar* name = nullptr;
    while (!found && g_variant_iter_next(names, "&s", &name)) {
        found = std::strcmp(name, providerName) == 0;
    }
    g_variant_iter_free(names);
    g_variant_unref(reply);
    return found;
}

SecretServiceProvider askBus(GDBusConnection* bus)
{
    const std::optional<bool> owned = hasOwner(bus);
    if (owned == true) {
        return SecretServiceProvider::present;
    }
    const std::optional<bool> activatable = isActivatable(bus);
    if (activatable == true) {
        return SecretServiceProvider::present;
    }
    return owned && activatable ? SecretServiceProvider::absent : SecretServiceProvider::unknown;
}

} // namespace

SecretServiceProvider findSecretServiceProvider()
{
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address == nullptr) {
        // No session bus is configured or can be started: nothing can
        // provide the Secret Service in this session.
        g_clear_error(&error);
        return SecretServiceProvider::absent;
    }
    g_free(address);
    // The process-wide session connection, which libsecret uses as well.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        // A bus exists but did not let us in; that says nothing about a
        // keyring on it.
        g_clear_error(&error);
        return SecretServiceProvider::unknown;
    }
    const SecretServiceProvider provider = askBus(bus);
    g_object_unref(bus);
    return provider;
}

} // namespace Platform::keychain
