/*
 * Builds each CryptoError with a fixed English description chosen by its kind.
 */
#include "Platform/crypto/CryptoError.h"

namespace Platform::crypto {

CryptoError::CryptoError(Kind kind)
    : KindedError(kind, description(kind))
{
}

std::string CryptoError::description(Kind kind)
{
    switch (kind) {
    case Kind::incorrectKeySize:
        return "The key has an unsupported size.";
    case Kind::incorrectParameterSize:
        return "The sealed data is too short or a parameter has the wrong size.";
    case Kind::authenticationFailure:
        return "The sealed data failed authentication.";
    case Kind::randomGenerationFailure:
        return "The secure random generator failed.";
    case Kind::underlyingLibraryFailure:
        return "The cryptography library reported a failure.";
    }
    // Reached only for a kind value outside the listed enumerators, which falls back to the
    // generic library message.
    return "The cryptography library reported a failure.";
}

} // namespace Platform::crypto
