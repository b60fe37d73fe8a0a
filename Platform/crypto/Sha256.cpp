/*
 * Computes SHA-256 through OpenSSL's one-shot EVP_Digest. The text and hex overloads reinterpret
 * or format around the single span-based hash.
 */
#include "Platform/crypto/Sha256.h"

#include "Platform/crypto/CryptoError.h"

#include <openssl/evp.h>

namespace Platform::crypto {

Bytes Sha256::hash(std::span<const std::uint8_t> data)
{
    Bytes digest(digestSize);
    unsigned int length = 0;
    // The returned length is checked so a short digest can never be returned with trailing zero
    // bytes.
    if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1
        || length != digestSize) {
        throw CryptoError(CryptoError::Kind::underlyingLibraryFailure);
    }
    return digest;
}

Bytes Sha256::hash(std::string_view text)
{
    return hash(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string Sha256::hexDigest(std::span<const std::uint8_t> data)
{
    return hex(hash(data));
}

std::string Sha256::hexDigest(std::string_view text)
{
    return hex(hash(text));
}

std::string Sha256::hex(std::span<const std::uint8_t> bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        // The high nibble comes first, then the low one, so the byte 0xAB becomes "ab".
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    return text;
}

} // namespace Platform::crypto
