/*
 * Builds a vocabulary term whose lowercase copy always comes from the given text.
 */
#include "Murmuro/vocabulary/CustomVocabularyTerm.h"

#include "Platform/text/UnicodeScalars.h"

namespace Murmuro {

CustomVocabularyTerm CustomVocabularyTerm::make(std::string text, std::optional<float> weight,
    std::optional<std::vector<std::string>> aliases, std::optional<std::vector<int>> tokenIds,
    std::optional<std::vector<int>> ctcTokenIds)
{
    // Lowercased before `text` is moved into the result below; after the move `text` could no
    // longer be read.
    std::string lowercased = Platform::text::lowercased(text);
    return { std::move(text), weight, std::move(aliases), std::move(tokenIds), std::move(ctcTokenIds),
        std::move(lowercased) };
}

} // namespace Murmuro
