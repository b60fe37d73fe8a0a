#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Platform::text {

// The pieces of `text` between occurrences of `separator`, empty ones left
// out ("  a b " split at ' ' gives "a", "b"). Views point into the argument.
std::vector<std::string_view> splitOmittingEmpty(std::string_view text, char separator);

// The pieces with `separator` between each two of them.
template <typename Pieces> std::string joined(const Pieces& pieces, std::string_view separator)
{
    std::string text;
    bool first = true;
    for (const auto& piece : pieces) {
        if (!first) {
            text += separator;
        }
        text += piece;
        first = false;
    }
    return text;
}

} // namespace Platform::text
