/*
 * Answers questions about the session bus by calling the bus daemon's own org.freedesktop.DBus
 * methods over the shared session connection. The constructor settles reach() once: a bus with no
 * configured address leaves noBus, and one that could not be joined gives refused. Each query goes
 * through callBusDaemon, which turns any error, timeout or wrongly shaped reply into null. So
 * every query returns none when there is no connection or no answer.
 */
#include "Platform/keychain/SessionBusDaemon.h"

#include <gio/gio.h>

#include <cstring>

namespace Platform::keychain {

namespace {

constexpr gint busCallTimeoutMs = 5000;

// The reply of one method of the bus daemon, or null when it failed.
GVariant* callBusDaemon(GDBusConnection* bus, const char* method, GVariant* parameters, const char* replyType)
{
    GError* error = nullptr;
    // The call consumes the floating parameters variant, and naming the reply type makes a reply
    // of any other shape an error, hence null.
    GVariant* reply
        = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            method, parameters, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, busCallTimeoutMs, nullptr, &error);
    g_clear_error(&error);
    return reply;
}

} // namespace

SessionBusDaemon::SessionBusDaemon()
{
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    // Checked before connecting so a bus that is missing is told apart from one that refused us;
    // reach_ stays noBus.
    if (address == nullptr) {
        g_clear_error(&error);
        return;
    }
    g_free(address);
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    g_clear_error(&error);
    reach_ = bus_ != nullptr ? Reach::connected : Reach::refused;
}

SessionBusDaemon::~SessionBusDaemon()
{
    if (bus_ != nullptr) {
        g_object_unref(bus_);
    }
}

std::optional<bool> SessionBusDaemon::hasOwner(const char* name) const
{
    GVariant* reply
        = bus_ != nullptr ? callBusDaemon(bus_, "NameHasOwner", g_variant_new("(s)", name), "(b)") : nullptr;
    if (reply == nullptr) {
        return std::nullopt;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
}

std::optional<std::string> SessionBusDaemon::ownerOf(const char* name) const
{
    GVariant* reply
        = bus_ != nullptr ? callBusDaemon(bus_, "GetNameOwner", g_variant_new("(s)", name), "(s)") : nullptr;
    if (reply == nullptr) {
        return std::nullopt;
    }
    const gchar* owner = nullptr;
    // The &s form borrows the string from the reply, so it is copied into result before the reply
    // is released.
    g_variant_get(reply, "(&s)", &owner);
    std::string result = owner;
    g_variant_unref(reply);
    return result;
}

std::optional<bool> SessionBusDaemon::canStart(const char* name) const
{
    GVariant* reply = bus_ != nullptr ? callBusDaemon(bus_, "ListActivatableNames", nullptr, "(as)") : nullptr;
    if (reply == nullptr) {
        return std::nullopt;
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

} // namespace Platform::keychain
