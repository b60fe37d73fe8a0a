#include "Murmuro/diarization/NumericSpeakerId.h"

#include <charconv>

namespace Murmuro {

std::optional<std::int64_t> numericSpeakerId(std::string_view id)
{
    // from_chars takes a "-" but not a "+"; after a dropped "+" only digits
    // may follow, or "+-5" would read as -5.
    if (!id.empty() && id.front() == '+') {
        id.remove_prefix(1);
        if (id.empty() || id.front() < '0' || id.front() > '9') {
            return std::nullopt;
        }
    }
    std::int64_t value = 0;
    const auto result = std::from_chars(id.data(), id.data() + id.size(), value);
    if (result.ec != std::errc() || result.ptr != id.data() + id.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace Murmuro
