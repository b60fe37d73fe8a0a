#include "Platform/keychain/tests/KeyringDaemon.h"

#include <gio/gio.h>

#include <sys/wait.h>

#include <csignal>

namespace {

constexpr guint startTimeoutMs = 10000;

struct NameWait {
    GMainLoop* loop = nullptr;
    bool appeared = false;
};

// Waits on a main context of its own, so nothing else of the test runs.
bool waitForName(const char* name)
{
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    NameWait wait { g_main_loop_new(context, FALSE), false };
    const guint watch = g_bus_watch_name(
        G_BUS_TYPE_SESSION, name, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
            auto* state = static_cast<NameWait*>(data);
            state->appeared = true;
            g_main_loop_quit(state->loop);
        },
        nullptr, &wait, nullptr);
    GSource* timeout = g_timeout_source_new(startTimeoutMs);
    g_source_set_callback(
        timeout,
        [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        wait.loop, nullptr);
    g_source_attach(timeout, context);
    g_main_loop_run(wait.loop);
    g_source_destroy(timeout);
    g_source_unref(timeout);
    g_bus_unwatch_name(watch);
    g_main_loop_unref(wait.loop);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return wait.appeared;
}

} // namespace

KeyringDaemon::KeyringDaemon(const std::optional<std::string>& prompter)
{
    gchar** environment = g_get_environ();
    environment = prompter ? g_environ_setenv(environment, "GNOME_KEYRING_TEST_PROMPTER", prompter->c_str(), TRUE)
                           : g_environ_unsetenv(environment, "GNOME_KEYRING_TEST_PROMPTER");
    gchar* arguments[] = { const_cast<gchar*>("gnome-keyring-daemon"), const_cast<gchar*>("--foreground"),
        const_cast<gchar*>("--components=secrets"), nullptr };
    GPid pid = -1;
    const gboolean spawned = g_spawn_async(nullptr, arguments, environment,
        static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr,
        nullptr, &pid, nullptr);
    g_strfreev(environment);
    if (!spawned) {
        return;
    }
    pid_ = pid;
    started_ = waitForName("org.freedesktop.secrets");
}

KeyringDaemon::~KeyringDaemon()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}
