#include "Platform/keychain/KeyringPrompter.h"

#include "Platform/keychain/SecretServiceProvider.h"
#include "Platform/keychain/SessionBusDaemon.h"

#include <optional>
#include <string>

namespace Platform::keychain {

namespace {

// Where gnome-keyring sends its prompts: gcr's system prompter, which the
// desktop's shell owns or the bus starts (gcr-prompter) on demand.
constexpr const char* systemPrompterName = "org.gnome.keyring.SystemPrompter";

} // namespace

KeyringPrompter findKeyringPrompter()
{
    const SessionBusDaemon daemon;
    if (daemon.reach() != SessionBusDaemon::Reach::connected) {
        return KeyringPrompter::unreachable;
    }
    // The running provider, not one the bus could start: whoever answered
    // the key's lookup is running by now, and starting one to find out would
    // start a keyring on a desktop that has chosen none.
    if (!gnomeKeyringProvidesSecrets(daemon)) {
        return KeyringPrompter::unreachable;
    }
    const bool prompterRuns = daemon.ownerOf(systemPrompterName).has_value();
    return prompterRuns || daemon.canStart(systemPrompterName) == true ? KeyringPrompter::reachable
                                                                       : KeyringPrompter::unreachable;
}

} // namespace Platform::keychain
