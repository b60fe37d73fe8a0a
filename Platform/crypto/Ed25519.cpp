/*
 * Checks Ed25519 signatures through OpenSSL's one-shot verify, using a raw public key. A wrong key
 * size is treated as a caller error and throws, while anything wrong with the signature or the key
 * point gives false.
 */
#include "Platform/crypto/Ed25519.h"

#include "Platform/crypto/CryptoError.h"

#include <openssl/evp.h>

#include <memory>

namespace Platform::crypto {

bool Ed25519::isValidSignature(std::span<const std::uint8_t> signature, std::span<const std::uint8_t> message,
    std::span<const std::uint8_t> publicKey)
{
    if (publicKey.size() != publicKeySize) {
        throw CryptoError(CryptoError::Kind::incorrectKeySize);
    }
    if (signature.size() != signatureSize) {
        return false;
    }
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()), &EVP_PKEY_free);
    if (!key) {
        // Not a point on the curve: no signature can verify under it.
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 hashes internally, so no digest is passed. The one-shot EVP_DigestVerify below is
    // the only form this key type supports.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        throw CryptoError(CryptoError::Kind::underlyingLibraryFailure);
    }
    // Only a return of exactly 1 counts as valid. Zero and negative error codes both give false.
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

} // namespace Platform::crypto
