#include "Platform/text/NumberText.h"

#include <array>
#include <charconv>
#include <cmath>

namespace Platform::text {

namespace {

constexpr double positionalLimit = 9007199254740992.0; // 2^53
constexpr double positionalFloor = 1e-4;

bool usesPositionalForm(double value)
{
    const double magnitude = std::fabs(value);
    return magnitude == 0.0 || (magnitude >= positionalFloor && magnitude < positionalLimit);
}

} // namespace

std::string describe(double value)
{
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    std::array<char, 64> buffer {};
    const auto format = usesPositionalForm(value) ? std::chars_format::fixed : std::chars_format::scientific;
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format);
    std::string text(buffer.data(), result.ptr);
    if (format == std::chars_format::fixed && text.find('.') == std::string::npos) {
        text += ".0";
    }
    return text;
}

} // namespace Platform::text
