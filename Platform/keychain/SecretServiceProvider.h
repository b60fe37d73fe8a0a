#pragma once

namespace Platform::keychain {

class SessionBusDaemon;

// Whether the session bus has a Secret Service provider: a process that owns
// the name "org.freedesktop.secrets" now, or one the bus can start on demand.
// `unknown` means the bus was reached but did not answer the question; it
// must be treated like `present`, because falling back on a guess would put
// secrets in a file while a keyring exists.
enum class SecretServiceProvider {
    present,
    absent,
    unknown,
};

// Asks the session bus (blocking, bounded by a few seconds). A desktop with
// no session bus at all has no provider. Call it off the GUI thread.
SecretServiceProvider findSecretServiceProvider();

// Whether the program providing the Secret Service now is gnome-keyring: the
// connection that owns "org.freedesktop.secrets" also owns gnome-keyring's
// own name. False when nobody provides it or the daemon did not say.
bool gnomeKeyringProvidesSecrets(const SessionBusDaemon& daemon);

} // namespace Platform::keychain
