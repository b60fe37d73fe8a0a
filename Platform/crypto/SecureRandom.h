#pragma once

#include "Platform/Bytes.h"
#include "Platform/crypto/CryptoError.h"

#include <cstddef>
#include <span>

namespace Platform::crypto {

// The system's cryptographically secure random generator. Failures throw
// CryptoError(randomGenerationFailure); the output is never partial.
class SecureRandom {
public:
    static Bytes bytes(std::size_t count);
    static void fill(std::span<std::uint8_t> destination);
};

} // namespace Platform::crypto
