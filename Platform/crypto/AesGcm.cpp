/*
 * Seals and opens AES-GCM data in a single combined buffer laid out as nonce, then ciphertext,
 * then tag. Every public method forwards to sealCombined or openCombined, directly or through
 * sealUnderRandomNonce, and the plain forms pass empty associated data. Both paths use the same
 * order of steps: create a context, select the cipher by key size, set the nonce length, supply
 * the key and nonce, feed the associated data, process the text, then handle the tag. A failing
 * OpenSSL call throws CryptoError(underlyingLibraryFailure), and a bad size throws a CryptoError
 * of the matching kind.
 */
#include "Platform/crypto/AesGcm.h"

#include "Platform/crypto/SecureRandom.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <climits>
#include <memory>

namespace Platform::crypto {

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

[[noreturn]] void libraryFailure()
{
    throw CryptoError(CryptoError::Kind::underlyingLibraryFailure);
}

const EVP_CIPHER* cipherFor(const SymmetricKey& key)
{
    // The key length in bytes chooses the AES variant, so 16, 24 and 32 bytes give 128, 192 and
    // 256 bits. Any other length throws before OpenSSL is called.
    switch (key.data().size()) {
    case 16:
        return EVP_aes_128_gcm();
    case 24:
        return EVP_aes_192_gcm();
    case 32:
        return EVP_aes_256_gcm();
    default:
        throw CryptoError(CryptoError::Kind::incorrectKeySize);
    }
}

CipherContext newContext()
{
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context) {
        libraryFailure();
    }
    return context;
}

// OpenSSL's update calls take the length as an int, so a buffer above INT_MAX bytes is refused
// with incorrectParameterSize rather than being truncated by the cast.
int checkedLength(std::size_t size)
{
    if (size > static_cast<std::size_t>(INT_MAX)) {
        throw CryptoError(CryptoError::Kind::incorrectParameterSize);
    }
    return static_cast<int>(size);
}

void initialise(EVP_CIPHER_CTX* context, const SymmetricKey& key, std::span<const std::uint8_t> nonce, bool encrypt)
{
    // Initialisation happens in two calls because the nonce length has to be set on a context that
    // already has its cipher and before the nonce is handed over. Supplying the key and nonce in
    // the first call would use the default nonce length.
    const EVP_CIPHER* cipher = cipherFor(key);
    const int ok = encrypt ? EVP_EncryptInit_ex(context, cipher, nullptr, nullptr, nullptr)
                           : EVP_DecryptInit_ex(context, cipher, nullptr, nullptr, nullptr);
    if (ok != 1 || EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1) {
        libraryFailure();
    }
    const int keyed = encrypt ? EVP_EncryptInit_ex(context, nullptr, nullptr, key.data().data(), nonce.data())
                              : EVP_DecryptInit_ex(context, nullptr, nullptr, key.data().data(), nonce.data());
    if (keyed != 1) {
        libraryFailure();
    }
}

// Feeds the associated data, which must come before any plaintext or
// ciphertext; a null output pointer tells OpenSSL it is not to be encrypted.
void authenticate(EVP_CIPHER_CTX* context, std::span<const std::uint8_t> additionalData, bool encrypt)
{
    // With no associated data the update is skipped. This makes an empty span the same as no
    // associated data, so seal and sealAuthenticating with empty data give identical output.
    if (additionalData.empty()) {
        return;
    }
    const int length = checkedLength(additionalData.size());
    int written = 0;
    const int ok = encrypt ? EVP_EncryptUpdate(context, nullptr, &written, additionalData.data(), length)
                           : EVP_DecryptUpdate(context, nullptr, &written, additionalData.data(), length);
    if (ok != 1) {
        libraryFailure();
    }
}

Bytes sealCombined(std::span<const std::uint8_t> plaintext, const SymmetricKey& key,
    std::span<const std::uint8_t> additionalData, std::span<const std::uint8_t> nonce)
{
    constexpr std::size_t nonceSize = AesGcm::nonceSize;
    constexpr std::size_t tagSize = AesGcm::tagSize;
    // Only an exact 12-byte nonce is accepted here. openCombined takes the first 12 bytes, so both
    // sides agree on the layout.
    if (nonce.size() != nonceSize) {
        throw CryptoError(CryptoError::Kind::incorrectParameterSize);
    }
    const int plaintextLength = checkedLength(plaintext.size());
    CipherContext context = newContext();
    initialise(context.get(), key, nonce, true);
    authenticate(context.get(), additionalData, true);

    // For a 10-byte plaintext the buffer is 12 + 10 + 16 = 38 bytes: the nonce at offset 0, the
    // ciphertext at 12 and the tag at 22.
    Bytes combined(nonceSize + plaintext.size() + tagSize);
    std::copy(nonce.begin(), nonce.end(), combined.begin());
    std::uint8_t* ciphertext = combined.data() + nonceSize;
    int written = 0;
    // An empty plaintext skips the update entirely. The final call still runs and yields the tag,
    // so the result is just nonce and tag (28 bytes).
    if (plaintextLength > 0
        && EVP_EncryptUpdate(context.get(), ciphertext, &written, plaintext.data(), plaintextLength) != 1) {
        libraryFailure();
    }
    int finalWritten = 0;
    // GCM is a stream mode, so the ciphertext must be exactly as long as the plaintext. Any other
    // total is treated as a library failure.
    if (EVP_EncryptFinal_ex(context.get(), ciphertext + written, &finalWritten) != 1
        || static_cast<std::size_t>(written + finalWritten) != plaintext.size()) {
        libraryFailure();
    }
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagSize),
            combined.data() + nonceSize + plaintext.size())
        != 1) {
        libraryFailure();
    }
    return combined;
}

Bytes openCombined(
    std::span<const std::uint8_t> combined, const SymmetricKey& key, std::span<const std::uint8_t> additionalData)
{
    constexpr std::size_t nonceSize = AesGcm::nonceSize;
    constexpr std::size_t tagSize = AesGcm::tagSize;
    // 28 bytes is the minimum, covering nonce and tag with an empty ciphertext. Shorter input is a
    // size error, not an authentication failure.
    if (combined.size() < nonceSize + tagSize) {
        throw CryptoError(CryptoError::Kind::incorrectParameterSize);
    }
    const auto nonce = combined.first(nonceSize);
    const auto ciphertext = combined.subspan(nonceSize, combined.size() - nonceSize - tagSize);
    // The tag is copied into its own buffer because the tag-setting ctrl call takes a non-const
    // pointer.
    Bytes tag(combined.end() - tagSize, combined.end());
    const int ciphertextLength = checkedLength(ciphertext.size());

    CipherContext context = newContext();
    initialise(context.get(), key, nonce, false);
    authenticate(context.get(), additionalData, false);

    Bytes plaintext(ciphertext.size());
    int written = 0;
    if (ciphertextLength > 0
        && EVP_DecryptUpdate(context.get(), plaintext.data(), &written, ciphertext.data(), ciphertextLength) != 1) {
        libraryFailure();
    }
    // The expected tag must be installed before the final call, which is where OpenSSL checks it
    // against the tag it computed.
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagSize), tag.data()) != 1) {
        libraryFailure();
    }
    int finalWritten = 0;
    // Update has already written decrypted bytes into plaintext. A failed tag check therefore
    // means those bytes must be wiped before throwing.
    if (EVP_DecryptFinal_ex(context.get(), plaintext.data() + written, &finalWritten) != 1) {
        // Nothing of an unauthenticated plaintext may leave this function.
        if (!plaintext.empty()) {
            OPENSSL_cleanse(plaintext.data(), plaintext.size());
        }
        throw CryptoError(CryptoError::Kind::authenticationFailure);
    }
    return plaintext;
}

Bytes sealUnderRandomNonce(
    std::span<const std::uint8_t> plaintext, const SymmetricKey& key, std::span<const std::uint8_t> additionalData)
{
    // A fresh random nonce for each seal is what makes two seals of the same plaintext differ.
    std::array<std::uint8_t, AesGcm::nonceSize> nonce {};
    SecureRandom::fill(nonce);
    return sealCombined(plaintext, key, additionalData, nonce);
}

} // namespace

Bytes AesGcm::seal(std::span<const std::uint8_t> plaintext, const SymmetricKey& key)
{
    return sealUnderRandomNonce(plaintext, key, {});
}

Bytes AesGcm::seal(
    std::span<const std::uint8_t> plaintext, const SymmetricKey& key, std::span<const std::uint8_t> nonce)
{
    return sealCombined(plaintext, key, {}, nonce);
}

Bytes AesGcm::open(std::span<const std::uint8_t> combined, const SymmetricKey& key)
{
    return openCombined(combined, key, {});
}

Bytes AesGcm::sealAuthenticating(
    std::span<const std::uint8_t> plaintext, const SymmetricKey& key, std::span<const std::uint8_t> additionalData)
{
    return sealUnderRandomNonce(plaintext, key, additionalData);
}

Bytes AesGcm::sealAuthenticating(std::span<const std::uint8_t> plaintext, const SymmetricKey& key,
    std::span<const std::uint8_t> additionalData, std::span<const std::uint8_t> nonce)
{
    return sealCombined(plaintext, key, additionalData, nonce);
}

Bytes AesGcm::openAuthenticating(
    std::span<const std::uint8_t> combined, const SymmetricKey& key, std::span<const std::uint8_t> additionalData)
{
    return openCombined(combined, key, additionalData);
}

} // namespace Platform::crypto
