#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Runs disabled tests of this test executable in a child process inside a
// private session bus (dbus-run-session), with HOME and the XDG folders in
// `home`, so they talk to a real bus and keyring without touching the user's.
// The child is killed once the wait for a hang has passed
// (Platform/testing/HangGuard.h).
struct PrivateSessionBus {
    struct Options {
        // The bus configuration; none means the standard session one, under
        // which the installed gnome-keyring is activatable.
        std::optional<std::filesystem::path> configFile = std::nullopt;
        // Starts an unlocked gnome-keyring that owns the Secret Service name
        // before the tests run.
        bool startKeyring = false;
    };

    // Runs the disabled tests matching `filter` and adds a failure unless
    // the child ran exactly one test and it passed.
    static void expectPasses(const std::filesystem::path& home, const std::string& filter, const Options& options);

    // A configuration for a private bus whose only activatable services are
    // the ".service" files in `servicesFolder`.
    static void writeConfig(const std::filesystem::path& configFile, const std::filesystem::path& servicesFolder);

    // A private bus in `home` on which nothing starts on demand: no keyring
    // but the test's own (KeyringDaemon), and no prompter of the desktop.
    static Options withoutActivation(const std::filesystem::path& home);
};
