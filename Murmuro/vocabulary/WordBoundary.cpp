/*
 * Recognizes and strips a transducer token's word-start prefix: the three-byte UTF-8 mark U+2581
 * is checked first, then one leading space.
 */
#include "Murmuro/vocabulary/WordBoundary.h"

namespace Murmuro {

namespace {

const std::string kWordMark = "\u2581";

} // namespace

bool isWordBoundary(const std::string& token)
{
    return token.starts_with(kWordMark) || token.starts_with(' ');
}

std::string stripWordBoundaryPrefix(const std::string& token)
{
    if (token.starts_with(kWordMark)) {
        return token.substr(kWordMark.size());
    }
    return token.starts_with(' ') ? token.substr(1) : token;
}

} // namespace Murmuro
