/*
 * Measures edit distance over grapheme clusters by splitting both strings and passing the pieces
 * to the element-wise template.
 */
#include "Murmuro/shared/StringUtils.h"

#include "Platform/text/Graphemes.h"

namespace Murmuro {

int StringUtils::levenshteinDistance(const std::string& first, const std::string& second)
{
    return levenshteinDistance(Platform::text::graphemeClusters(first), Platform::text::graphemeClusters(second));
}

} // namespace Murmuro
