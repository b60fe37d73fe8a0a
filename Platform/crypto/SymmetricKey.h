#pragma once

#include "Platform/Bytes.h"

#include <cstddef>
#include <span>

namespace Platform::crypto {

// Raw key material for the symmetric ciphers. The bytes are wiped when the
// key is destroyed. The size is checked by the cipher that uses the key, so a
// key read back from storage can be held whatever its length.
class SymmetricKey {
public:
    explicit SymmetricKey(Bytes data);
    explicit SymmetricKey(std::span<const std::uint8_t> data);
    SymmetricKey(const SymmetricKey& other);
    SymmetricKey(SymmetricKey&& other) noexcept;
    SymmetricKey& operator=(const SymmetricKey& other);
    SymmetricKey& operator=(SymmetricKey&& other) noexcept;
    ~SymmetricKey();

    // A fresh key of the given size in bits (a multiple of 8) from the secure
    // random generator.
    static SymmetricKey random(std::size_t bitCount = 256);

    const Bytes& data() const noexcept { return data_; }
    std::size_t bitCount() const noexcept { return data_.size() * 8; }

    bool operator==(const SymmetricKey& other) const;

private:
    void wipe() noexcept;

    Bytes data_;
};

} // namespace Platform::crypto
