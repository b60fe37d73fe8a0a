#pragma once

#include "Platform/KindedError.h"
#include "Platform/PlatformError.h"

#include <optional>
#include <string>

namespace Platform::keychain {

enum class KeychainErrorKind {
    itemNotFound,
    duplicateItem,
    interactionNotAllowed,
    notAvailable,
    // The keychain service answers but has no default keychain to keep new
    // items in (and none could be made).
    noDefaultKeychain,
    ioError,
    decodeFailure,
    parameterError,
    internalComponentFailure,
};

// A keychain status other than success, in the OS-status error domain: the
// code is the status number of the matching generic-password operation, so
// callers can compare against errSecItemNotFound and its siblings. `detail`
// keeps what the backend said (for logs); what() is the status description.
// A locked keyring that stands in the way and is not the one the store
// unlocks when it gets ready (prepare()) is named by `lockedKeyring`, so the
// user is asked to unlock that one.
class KeychainError : public KindedError<KeychainErrorKind, PlatformError> {
public:
    static constexpr long errSecItemNotFound = -25300;
    static constexpr long errSecDuplicateItem = -25299;
    static constexpr long errSecInteractionNotAllowed = -25308;
    static constexpr long errSecNotAvailable = -25291;
    static constexpr long errSecNoDefaultKeychain = -25307;
    static constexpr long errSecIO = -36;
    static constexpr long errSecDecode = -26275;
    static constexpr long errSecParam = -50;
    static constexpr long errSecInternalComponent = -2070;

    static constexpr const char* domainName = "NSOSStatusErrorDomain";

    explicit KeychainError(Kind kind, std::string detail = {}, std::optional<std::string> lockedKeyring = {});

    long status() const noexcept { return code(); }
    const std::string& detail() const noexcept { return detail_; }
    // The label the desktop shows for the keyring.
    const std::optional<std::string>& lockedKeyring() const noexcept { return lockedKeyring_; }

    static long statusOf(Kind kind);
    static std::string description(Kind kind);

private:
    std::string detail_;
    std::optional<std::string> lockedKeyring_;
};

} // namespace Platform::keychain
