#pragma once

#include <stdexcept>
#include <string>

namespace Platform::crypto {

// A failure of a cryptographic operation. Callers pass it on unchanged; the
// kind tells a damaged or foreign ciphertext (authenticationFailure) apart
// from malformed input and from a failing library.
class CryptoError : public std::runtime_error {
public:
    enum class Kind {
        incorrectKeySize,
        incorrectParameterSize,
        authenticationFailure,
        randomGenerationFailure,
        underlyingLibraryFailure,
    };

    explicit CryptoError(Kind kind);

    Kind kind() const noexcept { return kind_; }

    static std::string description(Kind kind);

private:
    Kind kind_;
};

} // namespace Platform::crypto
