/*
 * Fills buffers from OpenSSL's random generator, and bytes() allocates and delegates to fill().
 */
#include "Platform/crypto/SecureRandom.h"

#include <openssl/rand.h>

#include <climits>

namespace Platform::crypto {

Bytes SecureRandom::bytes(std::size_t count)
{
    Bytes result(count);
    fill(result);
    return result;
}

void SecureRandom::fill(std::span<std::uint8_t> destination)
{
    std::size_t done = 0;
    while (done < destination.size()) {
        // RAND_bytes takes an int length, so larger buffers are filled in chunks of at most
        // INT_MAX bytes. An empty destination skips the loop.
        const std::size_t chunk = std::min<std::size_t>(destination.size() - done, INT_MAX);
        if (RAND_bytes(destination.data() + done, static_cast<int>(chunk)) != 1) {
            throw CryptoError(CryptoError::Kind::randomGenerationFailure);
        }
        done += chunk;
    }
}

} // namespace Platform::crypto
