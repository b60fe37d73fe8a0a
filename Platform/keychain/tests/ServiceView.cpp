/*
 * Talks to the Secret Service directly over the session D-Bus with synchronous GDBus calls. Each
 * public method builds the arguments for one service method, sends them through call, and unpacks
 * the reply. call turns any failed call into a test failure and returns an empty tuple instead of
 * null, so callers check the child count before unpacking and unref the reply either way. unlock
 * may need the service's prompt, which prompt runs by subscribing to Completed and spinning a
 * private main loop until it arrives.
 */
#include "Platform/keychain/tests/ServiceView.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace {

// Bus name, object path and interface of the freedesktop Secret Service API.
constexpr const char* serviceName = "org.freedesktop.secrets";
constexpr const char* servicePath = "/org/freedesktop/secrets";
constexpr const char* serviceInterface = "org.freedesktop.Secret.Service";

// Shared between prompt and its signal callback, which overwrites dismissed and quits loop.
struct PromptWait {
    GMainLoop* loop = nullptr;
    bool dismissed = true;
};

} // namespace

// Holds the connection reference that the destructor releases.
ServiceView::ServiceView()
    : bus_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr))
{
}

ServiceView::~ServiceView()
{
    g_object_unref(bus_);
}

std::string ServiceView::aliasPath(const char* alias)
{
    GVariant* reply = call(servicePath, serviceInterface, "ReadAlias", g_variant_new("(s)", alias), "(o)");
    // An empty placeholder reply leaves the path at "/", the same answer the service gives for an
    // alias that names no collection.
    const gchar* path = "/";
    if (g_variant_n_children(reply) == 1) {
        // The &o format borrows the string from reply, so it is copied into result before reply is
        // released.
        g_variant_get(reply, "(&o)", &path);
    }
    std::string result = path;
    g_variant_unref(reply);
    return result;
}

std::vector<std::string> ServiceView::itemsIn(const std::string& collection)
{
    // Items is read as a D-Bus property of the collection; it arrives wrapped in a variant whose
    // inner value is an array of object paths.
    GVariant* reply = call(collection.c_str(), "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Items"), "(v)");
    std::vector<std::string> result;
    if (g_variant_n_children(reply) != 1) {
        g_variant_unref(reply);
        return result;
    }
    GVariant* items = nullptr;
    // The v format gives a new reference to the inner array, which is released separately from
    // reply.
    g_variant_get(reply, "(v)", &items);
    GVariantIter iterator;
    g_variant_iter_init(&iterator, items);
    const gchar* path = nullptr;
    while (g_variant_iter_next(&iterator, "&o", &path)) {
        result.emplace_back(path);
    }
    g_variant_unref(items);
    g_variant_unref(reply);
    return result;
}

void ServiceView::setAlias(const char* alias, const std::string& collection)
{
    g_variant_unref(
        call(servicePath, serviceInterface, "SetAlias", g_variant_new("(so)", alias, collection.c_str()), "()"));
}

void ServiceView::lock(const std::string& collection)
{
    // A null-terminated array, as the ^ao format requires.
    const gchar* paths[] = { collection.c_str(), nullptr };
    g_variant_unref(call(servicePath, serviceInterface, "Lock", g_variant_new("(^ao)", paths), "(aoo)"));
}

bool ServiceView::unlock(const std::string& collection)
{
    const gchar* paths[] = { collection.c_str(), nullptr };
    GVariant* reply = call(servicePath, serviceInterface, "Unlock", g_variant_new("(^ao)", paths), "(aoo)");
    // Fewer than two children means the call failed and call returned the empty placeholder.
    if (g_variant_n_children(reply) != 2) {
        g_variant_unref(reply);
        return false;
    }
    GVariant* unlocked = nullptr;
    const gchar* promptPath = nullptr;
    g_variant_get(reply, "(@ao&o)", &unlocked, &promptPath);
    // Unlock either lists the collection as unlocked at once or returns a prompt path, with "/"
    // meaning no prompt; only in the latter case is the prompt run, and its outcome decides.
    const bool done = g_variant_n_children(unlocked) > 0 || (std::string(promptPath) != "/" && prompt(promptPath));
    g_variant_unref(unlocked);
    g_variant_unref(reply);
    return done;
}

bool ServiceView::prompt(const std::string& path)
{
    // A main context of the test's own, so that nothing else runs while it
    // waits for the prompt's end, however long the prompter takes.
    GMainContext* context = g_main_context_new();
    // With this context as the thread default, GDBus dispatches the Completed callback subscribed
    // below on it, and only the loop below runs it.
    g_main_context_push_thread_default(context);
    PromptWait wait { g_main_loop_new(context, FALSE), true };
    // Subscribing before calling Prompt keeps a Completed signal sent at once from being missed.
    const guint subscription = g_dbus_connection_signal_subscribe(
        bus_, nullptr, "org.freedesktop.Secret.Prompt", "Completed", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
            gpointer data) {
            auto* state = static_cast<PromptWait*>(data);
            gboolean dismissed = TRUE;
            GVariant* result = nullptr;
            // Completed carries a dismissed flag and a result variant; only the flag is needed, so
            // the result's reference is dropped.
            g_variant_get(parameters, "(bv)", &dismissed, &result);
            g_variant_unref(result);
            state->dismissed = dismissed != FALSE;
            g_main_loop_quit(state->loop);
        },
        &wait, nullptr);
    // The empty string is the window-id argument that Prompt takes.
    g_variant_unref(call(path.c_str(), "org.freedesktop.Secret.Prompt", "Prompt", g_variant_new("(s)", ""), "()"));
    g_main_loop_run(wait.loop);
    // Unsubscribing comes before the loop the callback points at is freed; the previous
    // thread-default context is then restored.
    g_dbus_connection_signal_unsubscribe(bus_, subscription);
    g_main_loop_unref(wait.loop);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return !wait.dismissed;
}

GVariant* ServiceView::call(
    const char* path, const char* interface, const char* method, GVariant* arguments, const char* replyType)
{
    GError* error = nullptr;
    // A timeout of -1 uses the default, and the expected reply type makes GDBus report a reply of
    // another shape as an error.
    GVariant* reply = g_dbus_connection_call_sync(bus_, serviceName, path, interface, method, arguments,
        G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    EXPECT_NE(reply, nullptr) << method << ": " << (error != nullptr ? error->message : "");
    g_clear_error(&error);
    // The floating empty tuple is sunk, so callers own exactly one reference on both paths and can
    // unref unconditionally.
    return reply != nullptr ? reply : g_variant_ref_sink(g_variant_new_tuple(nullptr, 0));
}
