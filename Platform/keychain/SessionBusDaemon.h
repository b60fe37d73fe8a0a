#pragma once

#include <optional>
#include <string>

typedef struct _GDBusConnection GDBusConnection;

namespace Platform::keychain {

// The session bus's own daemon, asked who owns a name and what it can start:
// what the keychain needs to know of the desktop before it talks to a
// provider. Every question blocks, bounded by a few seconds (the daemon
// answers them itself; one that takes longer is broken), and a question the
// daemon did not answer has no answer.
class SessionBusDaemon {
public:
    enum class Reach {
        // No session bus is configured or can be started.
        noBus,
        // A bus exists but did not let us in.
        refused,
        connected,
    };

    // The process-wide session connection, which libsecret uses as well.
    SessionBusDaemon();
    ~SessionBusDaemon();

    SessionBusDaemon(const SessionBusDaemon&) = delete;
    SessionBusDaemon& operator=(const SessionBusDaemon&) = delete;

    Reach reach() const noexcept { return reach_; }

    // Whether `name` has an owner now.
    std::optional<bool> hasOwner(const char* name) const;
    // The unique name of the connection that owns `name`; none when nobody
    // does or the daemon did not say.
    std::optional<std::string> ownerOf(const char* name) const;
    // Whether the bus can start a program for `name` on demand.
    std::optional<bool> canStart(const char* name) const;

private:
    GDBusConnection* bus_ = nullptr;
    Reach reach_ = Reach::noBus;
};

} // namespace Platform::keychain
