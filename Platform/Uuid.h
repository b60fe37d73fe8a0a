#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Platform {

// A random (version 4) UUID. Written upper-case in 8-4-4-4-12 groups; read in
// either case.
class Uuid {
public:
    static Uuid random();
    static std::optional<Uuid> fromString(std::string_view text);

    std::string uuidString() const;
    const std::array<std::uint8_t, 16>& bytes() const noexcept { return bytes_; }

    bool operator==(const Uuid&) const = default;
    auto operator<=>(const Uuid&) const = default;

private:
    std::array<std::uint8_t, 16> bytes_ {};
};

} // namespace Platform

// For hashed containers keyed by ids. The bytes are random (version 4), so
// any eight of them hash well.
template <> struct std::hash<Platform::Uuid> {
    std::size_t operator()(const Platform::Uuid& id) const noexcept
    {
        std::size_t value = 0;
        std::memcpy(&value, id.bytes().data(), sizeof value);
        return value;
    }
};
