#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

// A gnome-keyring-daemon of the test's own on the session bus the test runs
// in (see PrivateSessionBus), holding no keyring but the "session"
// collection. It asks the prompter with the bus name `prompter` (a
// ScriptedPrompter) for passwords; without one, the desktop's prompter, which
// a bus that starts nothing on demand does not have. Given `loginPassword`,
// it starts as the desktop's login starts it: it unlocks the login keyring
// kept in the home folder with that password, or makes one with it. Stopped
// when the object goes.
class KeyringDaemon {
public:
    explicit KeyringDaemon(
        const std::optional<std::string>& prompter, const std::optional<std::string>& loginPassword = std::nullopt);
    ~KeyringDaemon();

    KeyringDaemon(const KeyringDaemon&) = delete;
    KeyringDaemon& operator=(const KeyringDaemon&) = delete;

    // Whether it took the Secret Service's bus name (rather than exit).
    bool started() const noexcept { return started_; }

private:
    pid_t pid_ = -1;
    bool started_ = false;
};
