#pragma once

#include <array>
#include <cstdint>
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
