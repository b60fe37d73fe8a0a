#pragma once

#include "Platform/keychain/KeyringPrompter.h"

#include <QString>

#include <exception>

namespace Platform::keychain {
class KeychainError;
}

namespace Corvale {

// The sentence the user is shown for a failure. The application's own
// errors (capture, transcription, storage refusals) describe themselves in
// Chinese; the keychain's describe themselves in English for the diagnostic
// log, so they get their Chinese sentence here, one per kind, saying what
// went wrong and, where the user can help, what to do. Anything else is
// shown as it describes itself.
QString localizedDescription(const std::exception_ptr& error);
QString localizedDescription(const Platform::keychain::KeychainError& error);

// Whether `error` is the keychain's: the keyring, not the files, stands in
// the way.
bool isKeychainFailure(const std::exception_ptr& error);

// The same where it is known whether the desktop's keyring can ask the user
// itself. With a prompter, a missing or locked "login" keyring is what
// Corvale will have the desktop ask about when it next prepares the key:
// telling the user to go and see to the keyring first would have them do
// what that prompt is about to ask, and then meet the prompt all the same.
QString localizedDescription(const std::exception_ptr& error, Platform::keychain::KeyringPrompter prompter);
QString localizedDescription(
    const Platform::keychain::KeychainError& error, Platform::keychain::KeyringPrompter prompter);

} // namespace Corvale
