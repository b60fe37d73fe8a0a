#pragma once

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

} // namespace Corvale
