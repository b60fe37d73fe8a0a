#pragma once

#include <cstdint>

namespace Corvale {

// How a turn's text is built: the word count of its longest sentence and the
// number of clause-opening words.
struct TextStructureSignals {
    std::int64_t longestSentenceWords = 0;
    std::int64_t clauseMarkerCount = 0;
};

} // namespace Corvale
