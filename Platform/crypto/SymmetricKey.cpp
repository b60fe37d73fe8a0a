/*
 * Holds key bytes and wipes them with OPENSSL_cleanse before they are overwritten by assignment
 * and when the key is destroyed. A moved-from key is emptied so it has nothing left to wipe.
 */
#include "Platform/crypto/SymmetricKey.h"

#include "Platform/crypto/SecureRandom.h"

#include <openssl/crypto.h>

namespace Platform::crypto {

SymmetricKey::SymmetricKey(Bytes data)
    : data_(std::move(data))
{
}

SymmetricKey::SymmetricKey(std::span<const std::uint8_t> data)
    : data_(data.begin(), data.end())
{
}

SymmetricKey::SymmetricKey(const SymmetricKey& other) = default;

SymmetricKey::SymmetricKey(SymmetricKey&& other) noexcept
    : data_(std::move(other.data_))
{
    // Clearing leaves the source definitely empty, since a moved-from vector's state is otherwise
    // unspecified. Its destructor then wipes nothing.
    other.data_.clear();
}

SymmetricKey& SymmetricKey::operator=(const SymmetricKey& other)
{
    if (this != &other) {
        // The old bytes are wiped before the new ones replace them.
        wipe();
        data_ = other.data_;
    }
    return *this;
}

SymmetricKey& SymmetricKey::operator=(SymmetricKey&& other) noexcept
{
    if (this != &other) {
        wipe();
        data_ = std::move(other.data_);
        other.data_.clear();
    }
    return *this;
}

SymmetricKey::~SymmetricKey()
{
    wipe();
}

SymmetricKey SymmetricKey::random(std::size_t bitCount)
{
    // The size must be a whole number of bytes, so 256 gives 32 bytes and 12 throws. No AES size
    // check is made here.
    if (bitCount == 0 || bitCount % 8 != 0) {
        throw CryptoError(CryptoError::Kind::incorrectKeySize);
    }
    return SymmetricKey(SecureRandom::bytes(bitCount / 8));
}

bool SymmetricKey::operator==(const SymmetricKey& other) const
{
    // Sizes are compared first, and CRYPTO_memcmp then compares the bytes in time independent of
    // where they differ.
    return data_.size() == other.data_.size() && CRYPTO_memcmp(data_.data(), other.data_.data(), data_.size()) == 0;
}

void SymmetricKey::wipe() noexcept
{
    if (!data_.empty()) {
        OPENSSL_cleanse(data_.data(), data_.size());
    }
}

} // namespace Platform::crypto
