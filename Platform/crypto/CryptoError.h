#pragma once

#include "Platform/KindedError.h"

#include <string>

namespace Platform::crypto {

enum class CryptoErrorKind {
    incorrectKeySize,
    incorrectParameterSize,
    authenticationFailure,
    randomGenerationFailure,
    underlyingLibraryFailure,
};

// A failure of a cryptographic operation. Callers pass it on unchanged; the
// kind tells a damaged or foreign ciphertext (authenticationFailure) apart
// from malformed input and from a failing library.
class CryptoError : public KindedError<CryptoErrorKind> {
public:
    explicit CryptoError(Kind kind);

    static std::string description(Kind kind);
};

} // namespace Platform::crypto
