#include "Platform/text/ValidUtf8.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace Platform::text {

bool isValidUtf8(std::string_view bytes)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        // ICU counts in int32_t; a window of one sequence keeps any size in
        // range and still holds every well-formed sequence.
        const auto window = static_cast<std::int32_t>(std::min<std::size_t>(bytes.size() - offset, U8_MAX_LENGTH));
        std::int32_t length = 0;
        UChar32 scalar = 0;
        U8_NEXT(data + offset, length, window, scalar);
        if (scalar < 0)
            return false;
        offset += static_cast<std::size_t>(length);
    }
    return true;
}

} // namespace Platform::text
