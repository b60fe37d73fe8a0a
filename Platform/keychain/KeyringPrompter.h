#pragma once

namespace Platform::keychain {

// Whether the desktop's keyring asks the user by itself when a store is made
// ready (SecretStore::prepare): gnome-keyring provides the Secret Service and
// gcr's system prompter, through which it asks for the password of a new or
// a locked "login" keyring, runs on the session bus or can be started there.
// Then the user sets up the keyring by answering that prompt; otherwise they
// have to see to it in the desktop's keyring themselves.
enum class KeyringPrompter {
    reachable,
    // Also when the bus did not answer, and when another program provides
    // the Secret Service: it neither makes a "login" keyring nor has the
    // login unlock one, so nothing promises that prompt.
    unreachable,
};

// Asks the session bus (blocking, a few calls to the bus daemon, each bounded
// by a few seconds); starts nothing. Call it off the GUI thread.
KeyringPrompter findKeyringPrompter();

} // namespace Platform::keychain
