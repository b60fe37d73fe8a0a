/*
 * Builds keychain errors whose status and message follow from the kind alone, mapping each kind to
 * one errSec status and one fixed sentence. The caller's detail and the optional lockedKeyring
 * value are kept beside them.
 */
#include "Platform/keychain/KeychainError.h"

namespace Platform::keychain {

// The base receives the domain, status and fixed description, while detail_ stays separate, so
// every error of one kind shares the same description.
KeychainError::KeychainError(Kind kind, std::string detail, std::optional<std::string> lockedKeyring)
    : KindedError(kind, domainName, statusOf(kind), description(kind))
    , detail_(std::move(detail))
    , lockedKeyring_(std::move(lockedKeyring))
{
}

// Each enumerator has its own case; the return after the switch covers a Kind value outside the
// enumerators, such as one made by a cast.
long KeychainError::statusOf(Kind kind)
{
    switch (kind) {
    case Kind::itemNotFound:
        return errSecItemNotFound;
    case Kind::duplicateItem:
        return errSecDuplicateItem;
    case Kind::interactionNotAllowed:
        return errSecInteractionNotAllowed;
    case Kind::notAvailable:
        return errSecNotAvailable;
    case Kind::noDefaultKeychain:
        return errSecNoDefaultKeychain;
    case Kind::ioError:
        return errSecIO;
    case Kind::decodeFailure:
        return errSecDecode;
    case Kind::parameterError:
        return errSecParam;
    case Kind::internalComponentFailure:
        return errSecInternalComponent;
    }
    return errSecInternalComponent;
}

// Like statusOf, this falls back to the internal-component entry for a value outside the
// enumerators, so status and message stay in step.
std::string KeychainError::description(Kind kind)
{
    switch (kind) {
    case Kind::itemNotFound:
        return "The specified item could not be found in the keychain.";
    case Kind::duplicateItem:
        return "The specified item already exists in the keychain.";
    case Kind::interactionNotAllowed:
        return "The keychain is locked and user interaction is not allowed.";
    case Kind::notAvailable:
        return "No keychain is available.";
    case Kind::noDefaultKeychain:
        return "A default keychain could not be found.";
    case Kind::ioError:
        return "An I/O error occurred while accessing the keychain.";
    case Kind::decodeFailure:
        return "Unable to decode the keychain data.";
    case Kind::parameterError:
        return "One or more parameters passed to a function were not valid.";
    case Kind::internalComponentFailure:
        return "An internal component of the keychain failed.";
    }
    return "An internal component of the keychain failed.";
}

} // namespace Platform::keychain
