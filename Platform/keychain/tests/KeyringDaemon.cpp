/*
 * Starts a gnome-keyring-daemon with only its secrets component for a test, and stops it again.
 * The constructor spawns it in the foreground with the test prompter variable set or removed, and
 * can feed a login password on its standard input. It then blocks in waitForName until the daemon
 * owns the Secret Service name or exits, and started_ records which. The destructor terminates and
 * reaps a daemon still running.
 */
#include "Platform/keychain/tests/KeyringDaemon.h"

#include <gio/gio.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

namespace {

struct StartWait {
    GMainLoop* loop = nullptr;
    bool appeared = false;
    bool exited = false;
};

// Waits, on a main context of its own so that nothing else of the test
// runs, until `name` appears on the bus or the daemon `pid` exits: however
// slowly a loaded machine starts it, one of the two comes.
bool waitForName(const char* name, GPid pid, bool& exited)
{
    // The thread-default context is pushed before g_bus_watch_name, so the watch's callbacks are
    // dispatched on this context and run only inside the loop below.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    StartWait wait { g_main_loop_new(context, FALSE), false, false };
    const guint watch = g_bus_watch_name(
        G_BUS_TYPE_SESSION, name, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
            auto* state = static_cast<StartWait*>(data);
            state->appeared = true;
            g_main_loop_quit(state->loop);
        },
        nullptr, &wait, nullptr);
    GSource* child = g_child_watch_source_new(pid);
    // The unary plus turns the capture-less lambda into a function pointer, which G_SOURCE_FUNC
    // can cast.
    g_source_set_callback(child, G_SOURCE_FUNC(+[](GPid, gint, gpointer data) {
        auto* state = static_cast<StartWait*>(data);
        state->exited = true;
        g_main_loop_quit(state->loop);
    }),
        &wait, nullptr);
    g_source_attach(child, context);
    g_main_loop_run(wait.loop);
    g_source_destroy(child);
    g_source_unref(child);
    g_bus_unwatch_name(watch);
    g_main_loop_unref(wait.loop);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    exited = wait.exited;
    return wait.appeared;
}

} // namespace

KeyringDaemon::KeyringDaemon(
    const std::optional<std::string>& prompter, const std::optional<std::string>& loginPassword)
{
    gchar** environment = g_get_environ();
    environment = prompter ? g_environ_setenv(environment, "GNOME_KEYRING_TEST_PROMPTER", prompter->c_str(), TRUE)
                           : g_environ_unsetenv(environment, "GNOME_KEYRING_TEST_PROMPTER");
    std::vector<gchar*> arguments { const_cast<gchar*>("gnome-keyring-daemon"), const_cast<gchar*>("--foreground"),
        const_cast<gchar*>("--components=secrets") };
    if (loginPassword) {
        arguments.push_back(const_cast<gchar*>("--unlock"));
    }
    arguments.push_back(nullptr);
    GPid pid = -1;
    gint input = -1;
    const gboolean spawned = g_spawn_async_with_pipes(nullptr, arguments.data(), environment,
        static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr,
        nullptr, &pid, loginPassword ? &input : nullptr, nullptr, nullptr, nullptr);
    g_strfreev(environment);
    if (!spawned) {
        return;
    }
    if (input >= 0) {
        // Read to its end: the daemon takes the whole input as the password.
        const std::string& password = *loginPassword;
        [[maybe_unused]] const ssize_t written = ::write(input, password.data(), password.size());
        ::close(input);
    }
    pid_ = pid;
    bool exited = false;
    started_ = waitForName("org.freedesktop.secrets", pid, exited);
    if (exited) {
        // Reaped by the watch.
        pid_ = -1;
    }
}

KeyringDaemon::~KeyringDaemon()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}
