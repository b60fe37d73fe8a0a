#pragma once

#include <string>

namespace Murmuro {

// Whether a transducer token starts a word: it begins with the word-start
// mark "▁" (U+2581) or with a space.
bool isWordBoundary(const std::string& token);

// The token without its word-start mark or space; unchanged when it has none.
std::string stripWordBoundaryPrefix(const std::string& token);

} // namespace Murmuro
