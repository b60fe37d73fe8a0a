#pragma once

#include "Platform/Bytes.h"
#include "Platform/crypto/CryptoError.h"
#include "Platform/crypto/SymmetricKey.h"

#include <cstddef>
#include <span>

namespace Platform::crypto {

// AES in Galois/Counter mode, exchanged in the combined form: nonce (12
// bytes) ‖ ciphertext (as long as the plaintext) ‖ tag (16 bytes). Keys of
// 128, 192 and 256 bits select AES-128/192/256. The plain forms bind no
// associated data; the "authenticating" forms bind bytes that are not
// encrypted or stored (an account id, say) into the tag, so a combined form
// opens only with those very bytes.
class AesGcm {
public:
    static constexpr std::size_t nonceSize = 12;
    static constexpr std::size_t tagSize = 16;

    // Seals under a fresh random nonce; two seals of the same plaintext differ.
    static Bytes seal(std::span<const std::uint8_t> plaintext, const SymmetricKey& key);

    // Seals under the given 12-byte nonce. Reusing a nonce with the same key
    // breaks the cipher: this exists for known-answer checks.
    static Bytes seal(
        std::span<const std::uint8_t> plaintext, const SymmetricKey& key, std::span<const std::uint8_t> nonce);

    // Opens a combined form. Input shorter than nonce and tag throws
    // incorrectParameterSize; a wrong key or any changed byte throws
    // authenticationFailure, and no plaintext is released then.
    static Bytes open(std::span<const std::uint8_t> combined, const SymmetricKey& key);

    // The same with `additionalData` authenticated alongside the plaintext.
    static Bytes sealAuthenticating(
        std::span<const std::uint8_t> plaintext, const SymmetricKey& key, std::span<const std::uint8_t> additionalData);
    // Under the given nonce: for known-answer checks only.
    static Bytes sealAuthenticating(std::span<const std::uint8_t> plaintext, const SymmetricKey& key,
        std::span<const std::uint8_t> additionalData, std::span<const std::uint8_t> nonce);
    // Fails with authenticationFailure when `additionalData` differs from
    // what was sealed, as for any changed byte.
    static Bytes openAuthenticating(
        std::span<const std::uint8_t> combined, const SymmetricKey& key, std::span<const std::uint8_t> additionalData);
};

} // namespace Platform::crypto
