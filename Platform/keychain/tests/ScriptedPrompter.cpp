/*
 * Serves gcr's internal prompter interface on its own D-Bus connection. A GLib main loop on a
 * dedicated thread handles the calls, and gnome-keyring's password prompts are answered from a
 * queue the test fills. A prompt arrives as BeginPrompting, then PerformPrompt calls, then
 * StopPrompting, each keyed by sender and callback object. The prompter replies by calling
 * PromptReady or PromptDone on that object, with a PrompterExchange message. The test thread and
 * the prompter thread share the queue, counters and held answer under mutex, while sessions stays
 * on the prompter thread. holdAnswers parks a password prompt's answer until releaseAnswers posts
 * it to the loop.
 */
#include "Platform/keychain/tests/ScriptedPrompter.h"

#include "Platform/keychain/tests/PrompterExchange.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace {

// The object path the prompter interface is registered at.
constexpr const char* prompterPath = "/org/gnome/keyring/Prompter";
// The interface on the caller's callback object that receives PromptReady and PromptDone.
constexpr const char* callbackInterface = "org.gnome.keyring.internal.Prompter.Callback";

// gcr's org.gnome.keyring.Prompter.xml, the prompter's half.
constexpr const char* prompterInterface = R"(<node>
  <interface name="org.gnome.keyring.internal.Prompter">
    <method name="BeginPrompting">
      <arg name="callback" type="o" direction="in"/>
    </method>
    <method name="PerformPrompt">
      <arg name="callback" type="o" direction="in"/>
      <arg name="type" type="s" direction="in"/>
      <arg name="properties" type="a{sv}" direction="in"/>
      <arg name="exchange" type="s" direction="in"/>
    </method>
    <method name="StopPrompting">
      <arg name="callback" type="o" direction="in"/>
    </method>
  </interface>
</node>)";

} // namespace

// Shared between the test thread and the prompter thread. Only serve's thread runs the main loop
// and the D-Bus handlers.
struct ScriptedPrompter::Impl {
    // One scripted reply. A default Answer is a dismissal, which is also what a prompt with
    // nothing queued gets.
    struct Answer {
        enum class Kind { password, passwordGnomeKeyringCannotDecrypt, dismissal };
        Kind kind = Kind::dismissal;
        std::string password;
    };

    // One client prompt of gnome-keyring, from BeginPrompting to
    // StopPrompting.
    struct Session {
        // Each client prompt gets a fresh key pair. Its begin message opens the prompt, and
        // receive takes gnome-keyring's value on each PerformPrompt.
        PrompterExchange exchange;
        // gnome-keyring asks for a new keyring's password with
        // "password-new".
        bool forANewKeyring = false;
    };

    // A client prompt is its sender's object.
    using SessionKey = std::pair<std::string, std::string>;

    // A private context, so this loop dispatches only the prompter connection and never the test
    // thread's default context.
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    GDBusConnection* connection = nullptr;
    std::string name;
    std::thread thread;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Answer> answers;
    // The answer taken for a prompt while holding is kept here with its session key until
    // releaseAnswers or that session's StopPrompting. A later held prompt replaces it.
    std::optional<std::pair<SessionKey, Answer>> held;
    bool holding = false;
    bool stopWaiting = false;
    // passwordPrompts counts every password-type PerformPrompt. unexpectedPrompts counts those
    // that found nothing queued, plus any prompt of another type.
    int passwordPrompts = 0;
    int unexpectedPrompts = 0;

    // Touched on the prompter's thread only.
    std::map<SessionKey, Session> sessions;

    // The connection and thread are finished by serve and the destructor, so only the loop and
    // context are released here.
    ~Impl()
    {
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    // Runs on the prompter thread. It makes the private context this thread's default, so the
    // connection it opens dispatches to this loop, then registers the interface. named receives
    // the unique name, or an empty string if connecting or registering failed, which unblocks the
    // constructor either way. The loop then runs until the destructor quits it.
    void serve(std::promise<std::string>& named)
    {
        g_main_context_push_thread_default(context);
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        connection = address == nullptr
            ? nullptr
            : g_dbus_connection_new_for_address_sync(address,
                static_cast<GDBusConnectionFlags>(
                    G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
        g_free(address);
        guint registration = 0;
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(prompterInterface, nullptr);
        if (connection != nullptr) {
            // The vtable must outlive the registration, so it is static. this is the user data
            // every onMethodCall receives.
            static const GDBusInterfaceVTable vtable { &Impl::onMethodCall, nullptr, nullptr, {} };
            registration = g_dbus_connection_register_object(
                connection, prompterPath, node->interfaces[0], &vtable, this, nullptr, nullptr);
        }
        named.set_value(registration != 0 ? g_dbus_connection_get_unique_name(connection) : "");
        if (registration != 0) {
            g_main_loop_run(loop);
            g_dbus_connection_unregister_object(connection, registration);
        }
        g_dbus_node_info_unref(node);
        // Sessions are destroyed on this thread, keeping the rule that only the prompter thread
        // touches them.
        sessions.clear();
        if (connection != nullptr) {
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        g_main_context_pop_thread_default(context);
    }

    static void onMethodCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
    {
        // BeginPrompting and StopPrompting are acknowledged before they are acted on, so their
        // callbacks follow the method reply. PerformPrompt receives the invocation so it can
        // answer with an error.
        auto* self = static_cast<Impl*>(data);
        // Nothing may be thrown through GLib's frames.
        try {
            const gchar* callback = nullptr;
            if (g_strcmp0(method, "PerformPrompt") == 0) {
                const gchar* type = nullptr;
                GVariant* properties = nullptr;
                const gchar* exchange = nullptr;
                // &o and &s borrow strings owned by parameters, valid only during this call.
                // @a{sv} returns a new reference, released below.
                g_variant_get(parameters, "(&o&s@a{sv}&s)", &callback, &type, &properties, &exchange);
                self->performPrompt({ sender, callback }, type, properties, exchange, invocation);
                g_variant_unref(properties);
                return;
            }
            g_variant_get(parameters, "(&o)", &callback);
            g_dbus_method_invocation_return_value(invocation, nullptr);
            if (g_strcmp0(method, "BeginPrompting") == 0) {
                self->beginPrompting({ sender, callback });
            } else {
                self->stopPrompting({ sender, callback });
            }
        } catch (const std::exception& error) {
            ADD_FAILURE() << "the prompter failed at " << method << ": " << error.what();
        }
    }

    // gcr's prompter opens the exchange as soon as it is ready to prompt.
    void beginPrompting(const SessionKey& key)
    {
        // try_emplace keeps the existing session if BeginPrompting repeats for the same key.
        const Session& session = sessions.try_emplace(key).first->second;
        callBack(key, "PromptReady", ready("", session.exchange.begin()));
    }

    void performPrompt(const SessionKey& key, const gchar* type, GVariant* properties, const gchar* exchange,
        GDBusMethodInvocation* invocation)
    {
        const auto found = sessions.find(key);
        // A PerformPrompt with no open session or no public value is refused with InvalidArgs
        // before any queued answer is taken.
        if (found == sessions.end() || !found->second.exchange.receive(exchange)) {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.DBus.Error.InvalidArgs", "no prompt begun or no exchange");
            return;
        }
        Session& session = found->second;
        // Properties come only when they changed since the last prompt.
        g_variant_lookup(properties, "password-new", "b", &session.forANewKeyring);
        g_dbus_method_invocation_return_value(invocation, nullptr);

        std::unique_lock lock(mutex);
        // A type other than password gets the reply no and is counted as unexpected, without
        // taking a queued answer.
        if (g_strcmp0(type, "password") != 0) {
            ++unexpectedPrompts;
            lock.unlock();
            callBack(key, "PromptReady", ready("no", session.exchange.begin()));
            return;
        }
        ++passwordPrompts;
        Answer next;
        // With nothing queued, the default Answer dismisses the prompt.
        if (answers.empty()) {
            ++unexpectedPrompts;
        } else {
            next = std::move(answers.front());
            answers.pop_front();
        }
        // While holding, the answer is parked and waitForAHeldPrompt is woken. The answer is sent
        // later from answerHeld.
        if (holding) {
            held.emplace(key, std::move(next));
            changed.notify_all();
            return;
        }
        // The mutex is released before answering so calls from the test thread are not blocked by
        // encryption and the D-Bus send.
        lock.unlock();
        answer(key, next);
    }

    void stopPrompting(const SessionKey& key)
    {
        // A held answer for this session is dropped with it, so releaseAnswers afterwards sends
        // nothing to a finished prompt.
        sessions.erase(key);
        {
            std::lock_guard lock(mutex);
            if (held && held->first == key) {
                held.reset();
            }
        }
        callBack(key, "PromptDone", nullptr);
    }

    void answer(const SessionKey& key, const Answer& answer)
    {
        // The session is looked up again because it may have ended while its answer was held.
        // Example: unlocking a keyring uses ofAnUnlock, and a prompt whose last password-new was
        // true uses ofANewKeyring.
        const auto found = sessions.find(key);
        if (found == sessions.end()) {
            return;
        }
        const Session& session = found->second;
        if (answer.kind == Answer::Kind::dismissal) {
            callBack(key, "PromptReady", ready("no", session.exchange.begin()));
            return;
        }
        const PrompterExchange::Key transportKey = answer.kind == Answer::Kind::passwordGnomeKeyringCannotDecrypt
            ? PrompterExchange::Key::gcr3sAfterALeadingZero
            : (session.forANewKeyring ? PrompterExchange::Key::ofANewKeyring : PrompterExchange::Key::ofAnUnlock);
        // gnome-keyring asks again whether to keep a new keyring unencrypted
        // unless the password has some strength.
        callBack(key, "PromptReady", ready("yes", session.exchange.send(answer.password, transportKey), 1));
    }

    // PromptReady's arguments: the reply, the properties the prompt changed
    // (each value a variant in the variant, as gcr's prompter sends them)
    // and the exchange.
    static GVariant* ready(const char* reply, const std::string& exchange, int passwordStrength = -1)
    {
        // A strength of -1 leaves the property out. The builder is consumed by g_variant_new's
        // a{sv}.
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        if (passwordStrength >= 0) {
            g_variant_builder_add(
                &properties, "{sv}", "password-strength", g_variant_new_variant(g_variant_new_int32(passwordStrength)));
        }
        return g_variant_new("(sa{sv}s)", reply, &properties, exchange.c_str());
    }

    void callBack(const SessionKey& key, const char* method, GVariant* arguments)
    {
        // Nothing waits for a reply. NO_AUTO_START stops the bus from starting a caller that has
        // gone. A nullptr arguments value sends the call with no arguments.
        g_dbus_connection_call(connection, key.first.c_str(), key.second.c_str(), callbackInterface, method, arguments,
            nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
    }

    void answerHeld()
    {
        // Runs on the prompter thread when releaseAnswers posts it. It takes the held answer under
        // the lock and answers outside it.
        std::unique_lock lock(mutex);
        if (!held) {
            return;
        }
        const auto [key, next] = std::move(*held);
        held.reset();
        lock.unlock();
        answer(key, next);
    }

    void queue(Answer next)
    {
        std::lock_guard lock(mutex);
        answers.push_back(std::move(next));
    }
};

// Blocks until serve reports its unique name. After construction, name() and claimName therefore
// see a connection that is either set or known to have failed.
ScriptedPrompter::ScriptedPrompter()
    : impl_(std::make_unique<Impl>())
{
    std::promise<std::string> named;
    std::future<std::string> name = named.get_future();
    impl_->thread = std::thread([impl = impl_.get(), named = std::move(named)]() mutable { impl->serve(named); });
    impl_->name = name.get();
}

ScriptedPrompter::~ScriptedPrompter()
{
    // g_main_context_invoke runs the quit inside the loop's own context. join then waits for serve
    // to unregister and close the connection before Impl is freed.
    g_main_context_invoke(
        impl_->context,
        [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        impl_->loop);
    impl_->thread.join();
}

const std::string& ScriptedPrompter::name() const noexcept
{
    return impl_->name;
}

// Requests the name on the prompter's own connection, so calls to the well-known name reach this
// object. doNotQueue makes a name that is already owned fail at once instead of waiting in line.
bool ScriptedPrompter::claimName(const std::string& wellKnownName)
{
    if (impl_->connection == nullptr) {
        return false;
    }
    constexpr guint32 doNotQueue = 4;
    constexpr guint32 primaryOwner = 1;
    GVariant* reply = g_dbus_connection_call_sync(impl_->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", wellKnownName.c_str(), doNotQueue),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply == nullptr) {
        return false;
    }
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    return result == primaryOwner;
}

void ScriptedPrompter::expectPassword(const std::string& password)
{
    impl_->queue({ Impl::Answer::Kind::password, password });
}

void ScriptedPrompter::expectPasswordGnomeKeyringCannotDecrypt(const std::string& password)
{
    impl_->queue({ Impl::Answer::Kind::passwordGnomeKeyringCannotDecrypt, password });
}

void ScriptedPrompter::expectDismissal()
{
    impl_->queue({ Impl::Answer::Kind::dismissal, {} });
}

void ScriptedPrompter::holdAnswers()
{
    // Affects only prompts that arrive after this call.
    std::lock_guard lock(impl_->mutex);
    impl_->holding = true;
}

void ScriptedPrompter::releaseAnswers()
{
    {
        std::lock_guard lock(impl_->mutex);
        impl_->holding = false;
    }
    // The held answer is sent from the prompter thread, because sessions may be touched only
    // there.
    g_main_context_invoke(
        impl_->context,
        [](gpointer impl) {
            static_cast<Impl*>(impl)->answerHeld();
            return G_SOURCE_REMOVE;
        },
        impl_.get());
}

bool ScriptedPrompter::waitForAHeldPrompt()
{
    std::unique_lock lock(impl_->mutex);
    // stopWaiting is never cleared, so after stopWaitingForAPrompt every wait returns at once,
    // false unless an answer is held.
    impl_->changed.wait(lock, [this] { return impl_->held.has_value() || impl_->stopWaiting; });
    return impl_->held.has_value();
}

void ScriptedPrompter::stopWaitingForAPrompt()
{
    std::lock_guard lock(impl_->mutex);
    impl_->stopWaiting = true;
    impl_->changed.notify_all();
}

bool ScriptedPrompter::expecting() const
{
    std::lock_guard lock(impl_->mutex);
    // True while queued answers remain unused, meaning some expected prompt has not come yet.
    return !impl_->answers.empty();
}

int ScriptedPrompter::passwordPrompts() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->passwordPrompts;
}

int ScriptedPrompter::unexpectedPrompts() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->unexpectedPrompts;
}
