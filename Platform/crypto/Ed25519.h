#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace Platform::crypto {

// Ed25519 signatures (RFC 8032), verification only.
class Ed25519 {
public:
    static constexpr std::size_t publicKeySize = 32;
    static constexpr std::size_t signatureSize = 64;

    // Whether `signature` is a valid signature of `message` under the raw
    // 32-byte public key. A public key of another size throws
    // CryptoError(incorrectKeySize); a signature of the wrong size, or one
    // that does not verify, gives false.
    static bool isValidSignature(std::span<const std::uint8_t> signature, std::span<const std::uint8_t> message,
        std::span<const std::uint8_t> publicKey);
};

} // namespace Platform::crypto
