/*
 * Builds version 4 UUIDs from kernel random bytes, parses the 36-character hyphenated text form in
 * either case, and prints it back in upper case; all three work on the same 16-byte array, with
 * byte 0 written first.
 */
#include "Platform/Uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace Platform {

Uuid Uuid::random()
{
    // The kernel's generator: std::random_device takes the processor's
    // RDSEED, which on a virtual machine keeps running dry and spins, about
    // 90 µs an id against a third of one here.
    Uuid uuid;
    std::size_t filled = 0;
    // getrandom may hand back fewer bytes than asked for, so each pass fills on from where the
    // last one stopped.
    while (filled < uuid.bytes_.size()) {
        const ssize_t got = ::getrandom(uuid.bytes_.data() + filled, uuid.bytes_.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::system_category(), "getrandom");
        }
        filled += static_cast<std::size_t>(got);
    }
    // Forces the version nibble to 4 in byte 6 and the top two bits of byte 8 to binary 10; for
    // example a random 0xA7 in byte 6 becomes 0x47.
    uuid.bytes_[6] = static_cast<std::uint8_t>((uuid.bytes_[6] & 0x0F) | 0x40);
    uuid.bytes_[8] = static_cast<std::uint8_t>((uuid.bytes_[8] & 0x3F) | 0x80);
    return uuid;
}

std::optional<Uuid> Uuid::fromString(std::string_view text)
{
    if (text.size() != 36) {
        return std::nullopt;
    }
    Uuid uuid;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        // Positions 8, 13, 18 and 23 must hold hyphens; every group has an even length, so text[i
        // + 1] never lands on a hyphen and 32 hex digits fill exactly 16 bytes.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            ++i;
            continue;
        }
        auto nibble = [](char c) -> int {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        };
        const int high = nibble(text[i]);
        const int low = nibble(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // For example "4f" gives 4 * 16 + 15 = 79.
        uuid.bytes_[byte++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return uuid;
}

std::string Uuid::uuidString() const
{
    // 32 hex digits, four hyphens and the terminator take exactly 37 chars.
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes_[0],
        bytes_[1], bytes_[2], bytes_[3], bytes_[4], bytes_[5], bytes_[6], bytes_[7], bytes_[8], bytes_[9], bytes_[10],
        bytes_[11], bytes_[12], bytes_[13], bytes_[14], bytes_[15]);
    return text;
}

} // namespace Platform
