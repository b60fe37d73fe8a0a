#pragma once

#include "Platform/Bytes.h"
#include "Platform/crypto/CryptoError.h"
#include "Platform/crypto/SymmetricKey.h"

#include <cstddef>
#include <span>

namespace Platform::crypto {

// AES in Galois/Counter mode without associated data, exchanged in the
// combined form: nonce (12 bytes) ‖ ciphertext (as long as the plaintext) ‖
// tag (16 bytes). Keys of 128, 192 and 256 bits select AES-128/192/256.
class AesGcm {
public:
    static constexpr std::size_t nonceSize = 12;
    static constexpr std::size_t tagSize = 16;

    // Seals under a fresh random nonce; two seals of the same plaintext differ.
    static Bytes seal(std::span<const std::uint8_t> plaintext, const SymmetricKey& key);

    // Seals under the given 12-byte nonce. Reusing a nonce with the same key
    // breaks the cipher: this exists for known-answer checks.
    static Bytes seal(std::span<const std::uint8_t> plaintext, const SymmetricKey& key,
        std::span<const std::uint8_t> nonce);

    // Opens a combined form. Input shorter than nonce and tag throws
    // incorrectParameterSize; a wrong key or any changed byte throws
    // authenticationFailure, and no plaintext is released then.
    static Bytes open(std::span<const std::uint8_t> combined, const SymmetricKey& key);
};

} // namespace Platform::crypto
