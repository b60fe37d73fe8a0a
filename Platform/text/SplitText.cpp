/*
 * Splits text into views at a separator, skipping empty pieces.
 */
#include "Platform/text/SplitText.h"

#include <algorithm>

namespace Platform::text {

std::vector<std::string_view> splitOmittingEmpty(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    // start may reach size() so the last piece is taken; npos is clamped to size(), which ends the
    // loop: "a,,b" gives "a", "b".
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find(separator, start), text.size());
        if (end > start) {
            pieces.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return pieces;
}

} // namespace Platform::text
